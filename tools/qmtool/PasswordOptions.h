#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ByteString.h"
#include "engine/core/SecurityHandler.h"

namespace qmtool {

// The --owner P and --user P options of the commands that open a document.
struct PasswordOptions {
    std::unique_ptr<ByteString> owner, user;

    // Takes args[*i] and its value when it is one of the two, leaving *i on the value.
    bool take(const std::vector<std::string>& args, size_t* i) {
        const std::string& option = args[*i];
        if ((option != "--owner" && option != "--user") || *i + 1 >= args.size()) return false;
        const std::string& value = args[++*i];
        (option == "--owner" ? owner : user).reset(new ByteString(value.data(), int32_t(value.size())));
        return true;
    }

    // Overwrites both once the document has read them.
    void wipe() {
        wipeByteString(owner.get());
        wipeByteString(user.get());
    }
};

} // namespace qmtool
