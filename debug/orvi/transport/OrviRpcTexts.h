#pragma once
// The fixed texts of the OrviRpc/1.0 handshake and of the message framings.
namespace orvi {
namespace impl {
namespace rpctext {

// Tokens.
constexpr const char* kOrviU64Json = "OrviU64Json";
constexpr const char* kOrviCbor = "OrviCbor";
constexpr const char* kOrviJson = "OrviJson";
constexpr const char* kJsonRpcOverHttp = "JsonRpcOverHttp";
constexpr const char* kSupportedFormats = "Supported-Formats:";
constexpr const char* kContentLength = "Content-Length:";
constexpr const char* kUpgradeWebsocket = "Upgrade: websocket";
constexpr const char* kWebSocketKey = "Sec-WebSocket-Key: ";
constexpr const char* kWebSocketAccept = "Sec-WebSocket-Accept: ";
constexpr const char* kWebSocketProtocol = "Sec-WebSocket-Protocol:";
constexpr const char* kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr const char* kHeaderEnd = "\r\n\r\n";

// Client request (the formats list and the header end follow).
constexpr const char* kConnectRequestStart = "CONNECT / OrviRpc/1.0\r\nSupported-Formats: ";
// Server answer on acceptance.
constexpr const char* kConnectAnswer =
    "OrviRpc/1.0 200 OK\r\nSupported-Formats: OrviU64Json, OrviJson, JsonRpcOverHttp\r\n\r\n";

// Refusals.
constexpr const char* kMissingStartLine =
    "OrviRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n";
constexpr const char* kInvalidStartLine =
    "OrviRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n";
constexpr const char* kMethodNotAllowed =
    "OrviRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n";
constexpr const char* kNotFound =
    "OrviRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n";
constexpr const char* kOnlyOrviRpc = "OrviRpc/1.0 505 Only supporting OrviRpc protocol\r\n\r\n";
constexpr const char* kVersionNotSupported =
    "OrviRpc/1.0 505 OrviRpc version not supported\r\n\r\n";
constexpr const char* kHttpVersionNotSupported =
    "OrviRpc/1.0 400 HTTP version not supported\r\n\r\n";
constexpr const char* kNotImplemented =
    "OrviRpc/1.0 501 Not implemented (server does not support any of the formats supported by the "
    "client)\r\n\r\n";
// Guards of this server: a request from a web page (a foreign Origin, or a Host that is no
// loopback name), and a header that does not end within the limit.
constexpr const char* kForbiddenOrigin =
    "OrviRpc/1.0 403 Forbidden (only loopback origins and hosts are allowed)\r\n\r\n";
constexpr const char* kHeaderTooLarge = "OrviRpc/1.0 431 Request Header Fields Too Large\r\n\r\n";

constexpr const char* kSha1NotAvailable =
    "WebSockets connection requested but SHA-1 algorithm is not available";

// Framing.
constexpr const char* kU64JsonPrefix = "OrviU64Json:";
constexpr const char* kJsonPrefix = "OrviJson:";
constexpr const char* kCborPrefix = "OrviCbor:";
constexpr const char* kHttpRequestHead =
    "POST / HTTP/1.1\r\nAccept: application/json-rpc\r\nContent-Type: "
    "application/json-rpc\r\nContent-Length: "
    "%lld\r\n\r\n";
constexpr const char* kHttpResponseHead =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json-rpc\r\nContent-Length: %lld\r\n\r\n";

// Local answers.
constexpr const char* kClientDisconnected = "Orvi client disconnected from server.";
constexpr const char* kConnectionLost = "Connection lost while waiting for a response";
constexpr const char* kObtainInterfaceNotSupported =
    "obtainInterface() is not supported over TCP connections";
constexpr const char* kConversionError = "Error converting from U64JSON to JSON.";
// Answers to HTTP requests that get no answer from a receiver.
constexpr const char* kHttpParseError = "Parse error: ";
constexpr const char* kHttpInvalidRequest =
    "Invalid request: a request needs \"jsonrpc\":\"2.0\", a \"method\", \"params\" (an object) "
    "and a numeric \"id\"";
constexpr const char* kHttpNotification =
    "Invalid request: a notification gets no answer over HTTP; give the request a numeric \"id\"";
constexpr const char* kHttpForeignOrigin =
    "Refused: only requests from loopback origins and hosts are served";
// A request whose end cannot be told: answered, then the connection ends.
constexpr const char* kHttpNotAPost = "Malformed request: an HTTP POST request was expected";
constexpr const char* kHttpHeaderTooLarge = "Malformed request: the HTTP header is too large";
constexpr const char* kHttpBadFraming =
    "Malformed request: the HTTP header gives no readable Content-Length (a number, given once; "
    "no Transfer-Encoding)";
constexpr const char* kHttpBodyTooLarge = "Refused: the request's Content-Length is too large";
constexpr const char* kFrameBudgetExhausted =
    "Refused: other connections are sending large requests; try again when they are done";
constexpr const char* kHttpCloseResponseHead =
    "HTTP/1.1 %d %s\r\nContent-Type: application/json-rpc\r\nContent-Length: "
    "%lld\r\nConnection: close\r\n\r\n";

}  // namespace rpctext
}  // namespace impl
}  // namespace orvi
