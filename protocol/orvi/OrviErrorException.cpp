#include "protocol/orvi/OrviErrorException.h"

#include "protocol/orvi/OrviStringHelpers.h"
#include "protocol/orvi/OrviU64JsonKey.h"

namespace orvi {
namespace r0master {

std::string orviMemberNameText(const std::string& name) {
    return "{name:" + jsonQuoteString(name, true) + "}";
}

OrviErrorException::~OrviErrorException() = default;

const char* OrviErrorException::what() const noexcept {
    if (!whatText_) {
        try {
            auto text = std::make_unique<std::string>(getClassName());
            *text += "(errorCode=";
            *text += orviErrorCodeText(code);
            std::string message = getMessage();
            if (!message.empty()) *text += ", message=" + message;
            std::string data = getData();
            if (!data.empty()) *text += ", data=" + data;
            *text += ")";
            whatText_ = std::move(text);
        } catch (...) {
            return getClassName();
        }
    }
    return whatText_->c_str();
}

OrviErrorUnknownMember::OrviErrorUnknownMember(const OrviU64JsonKey& key)
    : OrviErrorUnknownMember(key.name()) {}

}  // namespace r0master
}  // namespace orvi
