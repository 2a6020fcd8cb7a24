/*
 * Serves one received request: its constructor parses the message, the argument readers fetch
 * typed values from the params object, and the response methods build the answer in response_.
 * Read errors are translated from general codes into argument codes. A response goes through
 * beginResponse, an optional value or error, and finishResponse; responseOpen_ records whether it
 * still has to be closed. Starting another response discards the previous one.
 */
#include "protocol/orvi/OrviRequestContext.h"

#include "protocol/orvi/OrviJsonParser.h"

namespace orvi {
namespace r0master {

using namespace u64json;

OrviRequestContext::OrviRequestContext(const uint64_t* message)
    : OrviRequestContext(message, message + getMessageLength(message)) {}

OrviRequestContext::OrviRequestContext(const uint64_t* begin, const uint64_t* end)
    : begin_(begin), end_(end) {
    try {
        request_ = new OrviParsedRequest(begin, end);
        method_ = request_->getMethod();
    } catch (OrviErrorException&) {
        delete request_;
        throw OrviErrorExceptionCString(E_malformatted_request, kMalformattedRequestMessage);
    }
}

OrviRequestContext::~OrviRequestContext() { delete request_; }

// Changes the exception in place. A type mismatch gets only a new code and keeps its message; an
// absent member is an error just for required arguments and gets both a new code and a new
// message. Other codes pass through unchanged.
void OrviRequestContext::remapArgumentError(OrviErrorException& e, bool required) {
    if (e.code == E_type_mismatch) {
        e.code = E_argument_type_mismatch;
    } else if (required && e.code == E_unknown_member) {
        e.code = E_missing_mandatory_argument;
        e.setMessage(kMissingArgumentMessage);
    }
}

uint64_t OrviRequestContext::getArgU64(const OrviU64JsonKey& key) {
    uint64_t v = 0;
    readArg([&] { params().getU64(key, v); });
    return v;
}

std::string OrviRequestContext::getArgString(const OrviU64JsonKey& key) {
    std::string v;
    readArg([&] { params().getString(key, v); });
    return v;
}

bool OrviRequestContext::getArgBool(const OrviU64JsonKey& key) {
    bool v = false;
    readArg([&] { params().getBool(key, v); });
    return v;
}

std::vector<uint64_t> OrviRequestContext::getArgU64Array(const OrviU64JsonKey& key) {
    std::vector<uint64_t> v;
    readArg([&] { params().getU64Array(key, v); });
    return v;
}

OrviValueMap OrviRequestContext::getArgMap(const OrviU64JsonKey& key) {
    OrviValueMap v;
    readArg([&] { params().getMap(key, v); });
    return v;
}

OrviValue OrviRequestContext::getArgValue(const OrviU64JsonKey& key) {
    OrviValue v;
    readArg([&] { params().getValue(key, v); });
    return v;
}

OrviU64JsonArrayReader OrviRequestContext::getArgArray(const OrviU64JsonKey& key) {
    OrviU64JsonObjectReader& p = params();
    // Absence is checked before the member is opened, so it is reported as a missing mandatory
    // argument.
    if (!p.findMember(key)) {
        OrviErrorUnknownMember e(key);
        remapArgumentError(e, true);
        throw e;
    }
    try {
        // A placeholder that the lambda replaces, since the opened array reader must outlive the
        // lambda to be returned.
        OrviU64JsonArrayReader array(p.reader(), 0, nullptr);
        p.readMember(key, [&] { array = p.reader().openArray(); });
        return array;
    } catch (OrviErrorException& e) {
        remapArgumentError(e, true);
        // Rethrows the same object, so the code changed through the reference goes with it and the
        // exception keeps its actual type.
        throw;
    }
}

bool OrviRequestContext::getOptionalArgString(const OrviU64JsonKey& key, std::string& out) {
    return readOptionalArg(key, [&] { out = params().reader().readString(); });
}

std::string OrviRequestContext::getOptionalArgString(const OrviU64JsonKey& key,
                                                     const std::string& defaultValue) {
    // The default stays in v when the read does not assign it; the returned flag is not needed
    // here.
    std::string v = defaultValue;
    getOptionalArgString(key, v);
    return v;
}

bool OrviRequestContext::getOptionalArgValue(const OrviU64JsonKey& key, OrviValue& out) {
    return readOptionalArg(key, [&] { readValue(params().reader(), out); });
}

bool OrviRequestContext::getOptionalArgBool(const OrviU64JsonKey& key, bool& out) {
    return readOptionalArg(key, [&] { out = params().reader().readBool(); });
}

bool OrviRequestContext::getOptionalArgU64(const OrviU64JsonKey& key, uint64_t& out) {
    return readOptionalArg(key, [&] { out = params().reader().readU64(); });
}

bool OrviRequestContext::getOptionalArgU64Array(const OrviU64JsonKey& key,
                                                std::vector<uint64_t>& out) {
    return readOptionalArg(key, [&] { params().reader().readU64Array(out); });
}

bool OrviRequestContext::getOptionalArgMap(const OrviU64JsonKey& key, OrviValueMap& out) {
    return readOptionalArg(key, [&] { readObjectMap(params().reader(), out); });
}

bool OrviRequestContext::getOptionalArgStringArray(const OrviU64JsonKey& key,
                                                   std::vector<std::string>& out) {
    return readOptionalArg(key, [&] {
        OrviU64JsonReader& r = params().reader();
        OrviU64JsonArrayReader array = r.openArray();
        // Collected locally and swapped in at the end, so an element of the wrong type halfway
        // through leaves out untouched.
        std::vector<std::string> strings;
        while (array.nextElement()) strings.push_back(r.readString());
        out.swap(strings);
    });
}

void OrviRequestContext::beginResponse() {
    response_.clear();
    uint64_t id = request_->getRequestIdOrZero();
    // The caller's instId is the upper half of the id: 0x0000000500000007 answers to instId 5. A
    // notification uses id 0 and so instId 0.
    responseHeader_ = response_.beginResponse(callerInstIdOfRequestId(id));
    response_.setResponseRequestId(responseHeader_, id);
    responseOpen_ = true;
}

// Leaves the response open: the caller writes the result value into the returned writer, then
// calls finishResponse.
OrviU64JsonWriter& OrviRequestContext::beginResult() {
    beginResponse();
    response_.beginResult(responseHeader_);
    return response_;
}

const std::vector<uint64_t>& OrviRequestContext::setResultNull() {
    beginResponse();
    return finishResponse();
}

const std::vector<uint64_t>& OrviRequestContext::setResult(const OrviValue& value) {
    beginResponse();
    response_.setResult(responseHeader_, value);
    return finishResponse();
}

const std::vector<uint64_t>& OrviRequestContext::setError(OrviErrorCode code,
                                                          const std::string& message,
                                                          const std::string& dataJsonText) {
    beginResponse();
    response_.setError(responseHeader_, code, message);
    if (!dataJsonText.empty()) {
        // The parser writes straight into response_, so this size marks where to cut off a partly
        // written value before the text is stored as a string instead.
        size_t before = response_.size();
        try {
            jsonTextToU64Json(dataJsonText, response_);
        } catch (OrviErrorException&) {
            // Data that does not parse is carried as its text.
            response_.truncate(before);
            response_.writeString(dataJsonText);
        }
    }
    return finishResponse();
}

// Closes the response once; further calls just return the same words. Copy them if they are needed
// after the next response begins, because beginResponse clears the buffer.
const std::vector<uint64_t>& OrviRequestContext::finishResponse() {
    if (responseOpen_) {
        response_.endResponse(responseHeader_);
        responseOpen_ = false;
    }
    return response_.words();
}

}  // namespace r0master
}  // namespace orvi
