// SPDX-License-Identifier: GPL-3.0-or-later
#include "queue/SecretStore.h"

#include <libsecret/secret.h>

namespace tolva {

namespace {

// Matched by attributes alone, whatever schema name the reader uses (as `secret-tool` stores).
const SecretSchema* SmtpSchema() {
    // Being static, the schema is built once, on the first call, and the same address is handed to
    // libsecret on every call; the entry with a null name ends its attribute list.
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

}  // namespace

SecretResult StoreSmtpPassword(const std::string& host, const std::string& user,
                               const std::string& password) {
    GError* error = nullptr;
    const std::string label = "SMTP password for " + user + " at " + host;
    // This call blocks until the secret service answers. It stores into the default collection,
    // and its attribute pairs must end with nullptr and use only names the schema declares.
    const gboolean stored = secret_password_store_sync(
        SmtpSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
        "host", host.c_str(), "service", "smtp", "user", user.c_str(), nullptr);
    SecretResult result;
    // Success needs both a TRUE return and no GError, so an error reported alongside TRUE still
    // counts as a failure.
    result.ok = stored != FALSE && error == nullptr;
    if (error != nullptr) {
        result.problem = error->message;
        // The caller owns the GError, so it is freed once its message has been copied.
        g_error_free(error);
    } else if (!result.ok) {
        // A FALSE return without a GError gets a fixed text, so problem is never empty when ok is
        // false.
        result.problem = "the secret service did not keep it";
    }
    return result;
}

}  // namespace tolva
