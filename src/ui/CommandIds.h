// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Menu command numbers and control ids, shared by the menu and dialog templates in resources/.
namespace tolva {

// Dialog buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Main window, menu 301.
constexpr int CM_MAILNEW = 101;
constexpr int CM_MAILOPEN = 102;
constexpr int CM_MAILSAVE = 103;
constexpr int CM_MAILSAVEAS = 104;
constexpr int CM_LISTPRINT = 105;
constexpr int CM_LISTPRINTSETUP = 107;
constexpr int CM_MSGINFO = 109;
constexpr int CM_MSGDELETE = 110;
constexpr int CM_MSGVIEW = 111;
constexpr int CM_HELPINDEX = 112;
constexpr int CM_HELPKEYBOARD = 113;
constexpr int CM_HELPCOMMANDS = 114;
constexpr int CM_HELPPROCEDURES = 115;
constexpr int CM_HELPUSING = 116;
constexpr int CM_ABOUT = 117;
constexpr int CM_MSGSEND = 118;
constexpr int CM_DIRECTORIES = 119;
constexpr int CM_USEROPTIONS = 120;
constexpr int CM_MSGREPLY = 133;
constexpr int CM_MSGMOVE = 134;
constexpr int CM_MSGCOPY = 135;
constexpr int CM_PREFERENCES = 136;
// Added at the end of the Message menu.
constexpr int CM_MSGUNDELETE = 137;
constexpr int CM_MSGQUEUE = 138;
// Reply All and the forwards, at the end of the main window's and the view's Message menus.
constexpr int CM_MSGREPLYALL = 190;
constexpr int CM_MSGFORWARD = 191;
constexpr int CM_MSGFORWARDATTACH = 192;
// Options / Sending...: the sending keys and the provider account.
constexpr int CM_SENDING = 195;
// The List menu of the main window.
constexpr int CM_LISTTHREADS = 170;
constexpr int CM_LISTSEARCHTEXT = 171;
constexpr int CM_LISTSHOWALL = 172;
constexpr int CM_LISTFILTER = 173;
// View menu of the main window: panes and threads.
constexpr int CM_VIEWFOLDERS = 180;
constexpr int CM_VIEWPREVIEW = 181;
constexpr int CM_EXPANDALL = 182;
constexpr int CM_COLLAPSEALL = 183;

// View window, menu 302.
constexpr int CM_VIEWSAVEAS = 122;
constexpr int CM_VIEWPRINTSETUP = 123;
constexpr int CM_VIEWPRINT = 124;
// Added at the end of the view window's menus.
constexpr int CM_VIEWSOURCE = 150;
constexpr int CM_SAVEATTACHMENT = 151;
constexpr int CM_VIEWWRAP = 160;
constexpr int CM_VIEWNEXT = 161;
constexpr int CM_VIEWPREVIOUS = 162;
constexpr int CM_VIEWNEXTUNREAD = 163;
constexpr int CM_VIEWDELETE = 164;
constexpr int CM_VIEWALLHEADERS = 184;

// Compose window, menu 300.
constexpr int CM_SEND = 121;
constexpr int CM_INCLUDEFILE = 126;
constexpr int CM_COMPOSESAVE = 127;
constexpr int CM_COMPOSESAVEAS = 128;
constexpr int CM_COMPOSEPRINTSETUP = 129;
constexpr int CM_COMPOSEPRINT = 130;
constexpr int CM_HEADERS = 131;
constexpr int CM_INCLUDEORIG = 132;
// Added at the end of the compose window's Edit menu.
constexpr int CM_ATTACHFILE = 139;
constexpr int CM_SAVEDRAFT = 193;
constexpr int CM_SPELLCHECK = 194;

// Edit windows and the program.
constexpr int CM_EDITCUT = 24320;
constexpr int CM_EDITCOPY = 24321;
constexpr int CM_EDITPASTE = 24322;
constexpr int CM_EDITUNDO = 24325;
constexpr int CM_EDITFIND = 24326;
constexpr int CM_EDITREPLACE = 24327;
constexpr int CM_EDITFINDNEXT = 24328;
constexpr int CM_EXIT = 24340;

// Menus, dialogs and icons.
constexpr int MENU_COMPOSE = 300;
constexpr int MENU_MAIN = 301;
constexpr int MENU_VIEW = 302;
constexpr int IDD_ABOUT = 600;
constexpr int IDD_HEADERS = 601;
constexpr int IDD_DIRECTORIES = 602;
constexpr int IDD_MSGINFO = 603;
constexpr int IDD_USEROPTIONS = 604;
constexpr int IDD_PREFERENCES = 605;
constexpr int IDD_ATTACHMENTS = 606;
constexpr int IDD_SENDING = 607;
constexpr int IDD_ACCOUNT = 608;
constexpr int IDD_SEARCH = 32528;
constexpr int IDD_REPLACE = 32529;
constexpr int ICON_MAILLIST = 401;
constexpr int ICON_LETTER = 402;
constexpr int ICON_OPENLETTER = 403;
constexpr int ICON_LETTERS = 404;

// Controls.
constexpr int IDC_MSGLIST = 200;
// Message information dialog 603.
constexpr int IDC_INFODATE = 501;
constexpr int IDC_INFOFROM = 502;
constexpr int IDC_INFOSUBJECT = 503;
constexpr int IDC_INFOTO = 504;
constexpr int IDC_INFOSIZE = 505;
constexpr int IDC_INFOLOCATION = 506;
constexpr int IDC_INFOOFFSET = 512;
constexpr int IDC_SEARCHTEXT = 101;
constexpr int IDC_CASESENSITIVE = 102;
constexpr int IDC_REPLACETEXT = 103;
constexpr int IDC_REPLACEALL = 104;
constexpr int IDC_PROMPTONREPLACE = 105;

// Attachment dialog 606.
constexpr int IDC_ATTACHMENTLIST = 520;

// Header dialog 601.
constexpr int IDC_TOBOX = 507;
constexpr int IDC_TOLIST = 508;
constexpr int IDC_ADD = 509;
constexpr int IDC_REMOVE = 510;
constexpr int IDC_SUBJECT = 511;
constexpr int IDC_REPLYTO = 518;
// Added after the header dialog's own controls.
constexpr int IDC_CC = 521;
constexpr int IDC_BCC = 522;
// Below the subject, one at a time: the To box's length limit, an address refused.
constexpr int IDC_LIMITHINT = 525;
constexpr int IDC_ADDRESSHINT = 526;

// Preferences dialog 605.
constexpr int IDC_NOTIFYNEWMAIL = 520;
constexpr int IDC_STARTFILE = 521;
constexpr int IDC_PREVIEWREADDELAY = 522;
constexpr int IDC_BROWSESTARTFILE = 523;

// Settings dialogs 604 and 602.
constexpr int IDC_USERNAME = 513;
constexpr int IDC_HOSTNAME = 514;
constexpr int IDC_DOMAINNAME = 519;
// Added after the user options' own controls.
constexpr int IDC_FULLNAME = 523;
constexpr int IDC_SIGNATUREFILE = 524;
constexpr int IDC_EMAILADDRESS = 525;
constexpr int IDC_ADDRESSSHOWN = 526;
constexpr int IDC_BROWSESIGNATURE = 527;
constexpr int IDC_MAILDIR = 515;
constexpr int IDC_MAILQUEUE = 516;
constexpr int IDC_ALIASFILE = 517;
// Added to dialog 602: a Browse button beside each edit, and More... (the sending keys).
constexpr int IDC_BROWSEMAILDIR = 522;
constexpr int IDC_BROWSEMAILQUEUE = 523;
constexpr int IDC_BROWSEALIASFILE = 524;
constexpr int IDC_MORESETTINGS = 525;

// Sending dialog 607.
constexpr int IDC_SENTMAILFILE = 530;
constexpr int IDC_SENDMAILCOMMAND = 531;
constexpr int IDC_DELIVERAFTERSEND = 532;
constexpr int IDC_SENDMAILTIMEOUT = 533;
constexpr int IDC_QUEUEGIVEUPDAYS = 534;
constexpr int IDC_BROWSESENTMAILFILE = 535;
constexpr int IDC_ACCOUNT = 536;
constexpr int IDC_TESTSEND = 537;

// Provider account dialog 608.
constexpr int IDC_ACCOUNTADDRESS = 540;
constexpr int IDC_ACCOUNTSERVER = 541;
constexpr int IDC_ACCOUNTPORT = 542;
constexpr int IDC_ACCOUNTSECURITY = 543;
constexpr int IDC_ACCOUNTUSER = 544;
constexpr int IDC_ACCOUNTPASSWORD = 545;

}  // namespace tolva
