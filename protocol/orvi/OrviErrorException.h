#pragma once
// The exception family of the Orvi layer: every failure carries an OrviErrorCode, and the
// function dispatcher turns a caught exception into an error response.
#include <exception>
#include <memory>
#include <string>

#include "protocol/orvi/OrviErrorCode.h"

namespace orvi {
namespace r0master {

class OrviU64JsonKey;

// "{name:" + the JSON-quoted name + "}": the error data naming an object member.
std::string orviMemberNameText(const std::string& name);

class OrviErrorException : public std::exception {
  public:
    explicit OrviErrorException(OrviErrorCode code) : code(code) {}
    // A copy composes its own what() text; the text is never shared.
    OrviErrorException(const OrviErrorException& other) : std::exception(other), code(other.code) {}
    OrviErrorException& operator=(const OrviErrorException& other) {
        code = other.code;
        whatText_.reset();
        return *this;
    }
    ~OrviErrorException() override;

    // Composed on the first call and kept (not thread-safe: an exception belongs to one thread).
    const char* what() const noexcept override;
    virtual std::string getMessage() const { return std::string(); }
    virtual void setMessage(const std::string&) {}
    virtual std::string getData() const { return std::string(); }
    virtual const char* getClassName() const { return "OrviErrorException"; }

    OrviErrorCode code;

  protected:
    void forgetWhatText() { whatText_.reset(); }

  private:
    mutable std::unique_ptr<std::string> whatText_;
};

class OrviErrorExceptionString : public OrviErrorException {
  public:
    OrviErrorExceptionString(OrviErrorCode code, std::string message, std::string data)
        : OrviErrorException(code), message_(std::move(message)), data_(std::move(data)) {}
    OrviErrorExceptionString(const OrviErrorExceptionString&) = default;
    OrviErrorExceptionString& operator=(const OrviErrorExceptionString&) = default;

    std::string getMessage() const override { return message_; }
    void setMessage(const std::string& message) override {
        message_ = message;
        forgetWhatText();
    }
    std::string getData() const override { return data_; }
    void setData(const std::string& data) {
        data_ = data;
        forgetWhatText();
    }
    const char* getClassName() const override { return "OrviErrorExceptionString"; }

  private:
    std::string message_;
    std::string data_;
};

// A fixed message (a string literal owned by nobody).
class OrviErrorExceptionCString : public OrviErrorException {
  public:
    OrviErrorExceptionCString(OrviErrorCode code, const char* message)
        : OrviErrorException(code), message_(message) {}
    std::string getMessage() const override { return message_ ? message_ : ""; }
    const char* getClassName() const override { return "OrviErrorExceptionCString"; }

  private:
    const char* message_;
};

class OrviErrorTypeMismatch : public OrviErrorExceptionString {
  public:
    OrviErrorTypeMismatch(const std::string& message, const std::string& memberName,
                          OrviErrorCode code = E_type_mismatch)
        : OrviErrorExceptionString(code, message, orviMemberNameText(memberName)) {}
    const char* getClassName() const override { return "OrviErrorTypeMismatch"; }
};

class OrviErrorUnknownMember : public OrviErrorExceptionString {
  public:
    static constexpr const char* kMessage = "Unknown object member.";
    explicit OrviErrorUnknownMember(const std::string& memberName)
        : OrviErrorExceptionString(E_unknown_member, kMessage, orviMemberNameText(memberName)) {}
    explicit OrviErrorUnknownMember(const OrviU64JsonKey& key);
    const char* getClassName() const override { return "OrviErrorUnknownMember"; }
};

class OrviErrorU64JsonEncodingError : public OrviErrorExceptionString {
  public:
    explicit OrviErrorU64JsonEncodingError(const std::string& message)
        : OrviErrorExceptionString(E_u64json_encoding_error, message, std::string()) {}
    const char* getClassName() const override { return "OrviErrorU64JsonEncodingError"; }
};

class OrviInternalError : public OrviErrorExceptionString {
  public:
    explicit OrviInternalError(const std::string& message)
        : OrviErrorExceptionString(E_internal_error, message, std::string()) {}
    const char* getClassName() const override { return "OrviInternalError"; }
};

class OrviErrorJsonParseError : public OrviErrorExceptionString {
  public:
    explicit OrviErrorJsonParseError(const std::string& message)
        : OrviErrorExceptionString(E_json_parse_error, message, std::string()) {}
    const char* getClassName() const override { return "OrviErrorJsonParseError"; }
};

}  // namespace r0master
}  // namespace orvi
