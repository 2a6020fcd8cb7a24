// The global instance's functions that run the TCP server and the service connections.
#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/transport/OrviServiceClient.h"
#include "debug/orvi/transport/OrviTcpServer.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviRequestContext.h"

namespace orvi {
namespace r0master {

namespace {
const OrviU64JsonKey kMinPortKey("minPort");
const OrviU64JsonKey kMaxPortKey("maxPort");
const OrviU64JsonKey kHostnameKey("hostname");
const OrviU64JsonKey kPortKey("port");
}  // namespace

void OrviGlobalInstance::tcpServer_start(OrviRequestContext& c) {
    if (server_) {
        orviHandleMessage(c.setError(E_server_already_running, kServerAlreadyRunning).data());
        return;
    }
    uint64_t maxPort = c.getArgU64(kMaxPortKey);
    uint64_t minPort = c.getArgU64(kMinPortKey);
    if (maxPort > 0xFFFF || minPort > 0xFFFF) {
        orviHandleMessage(c.setError(E_data_size_error, kPortsTooLarge).data());
        return;
    }
    std::unique_ptr<impl::OrviTcpServer> server(
        new impl::OrviTcpServer(this, [this](uint64_t instId, uint64_t channelId) {
            return isInstanceOnChannel(instId, channelId);
        }));
    // A throw (an invalid range) leaves no server and is answered by the decoder.
    OrviErrorCode code = server->startServer(uint16_t(minPort), uint16_t(maxPort));
    if (code != E_ok) {
        orviHandleMessage(c.setError(code, kServerStartFailed).data());
        return;
    }
    server_ = std::move(server);
    orviHandleMessage(c.setResult(OrviValue::fromU64(server_->getPort())).data());
}

void OrviGlobalInstance::tcpServer_stop(OrviRequestContext& c) {
    if (!server_) {
        orviHandleMessage(c.setError(E_server_not_running, kStopNotRunning).data());
        return;
    }
    if (server_->isWorkerThread()) {
        // Asked over one of its own connections with synchronous delivery: the worker cannot
        // join itself, so another thread destroys the server once this pass has returned.
        if (retiringServer_.joinable()) retiringServer_.join();
        orviHandleMessage(c.setResultNull().data());
        // The thread holds the only reference: the server never ends on its own worker.
        retiringServer_ =
            std::thread([retired = std::move(server_)]() mutable { retired.reset(); });
        return;
    }
    server_.reset();
    orviHandleMessage(c.setResultNull().data());
}

void OrviGlobalInstance::tcpServer_getPort(OrviRequestContext& c) {
    if (!server_) {
        orviHandleMessage(c.setError(E_server_not_running, kPortNotRunning).data());
        return;
    }
    orviHandleMessage(c.setResult(OrviValue::fromU64(server_->getPort())).data());
}

void OrviGlobalInstance::service_connect(OrviRequestContext& c) {
    if (!serviceClient_) serviceClient_.reset(new impl::OrviServiceClient(this));
    std::string hostname = c.getArgString(kHostnameKey);
    uint64_t port = c.getArgU64(kPortKey);
    if (port > 0xFFFF) {
        orviHandleMessage(c.setError(E_data_size_error, kPortTooLarge).data());
        return;
    }
    OrviErrorCode code;
    std::string errorResponse;
    try {
        code = serviceClient_->connectService(hostname, uint16_t(port), kServiceConnectTimeoutMs,
                                              errorResponse);
    } catch (const OrviErrorException& e) {
        orviHandleMessage(c.setError(e.code, e.getMessage()).data());
        return;
    } catch (...) {
        orviHandleMessage(c.setError(E_internal_error, kConnectError).data());
        return;
    }
    if (code != E_ok) {
        orviHandleMessage(c.setError(code, kConnectFailed).data());
        return;
    }
    orviHandleMessage(c.setResultNull().data());
}

void OrviGlobalInstance::service_disconnect(OrviRequestContext& c) {
    std::string hostname = c.getArgString(kHostnameKey);
    uint16_t port = uint16_t(c.getArgU64(kPortKey) & 0xFFFF);
    if (!serviceClient_) {
        orviHandleMessage(c.setError(E_internal_error, kNoClient).data());
        return;
    }
    OrviErrorCode code = serviceClient_->disconnectService(hostname, port);
    if (code != E_ok) {
        orviHandleMessage(c.setError(code, kDisconnectFailed).data());
        return;
    }
    orviHandleMessage(c.setResultNull().data());
}

}  // namespace r0master
}  // namespace orvi
