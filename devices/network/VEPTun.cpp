#include "devices/network/VEPTun.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/network/HostBridge.h"

namespace smsc {

VEPTun::VEPTun(tq::SimulationContext* context, HostBridgeComponent* owner,
               std::string interfaceName, VirtualEthernetPort* port, uint32_t offload)
    : VEPBackend(context, owner, port, offload), interfaceName(std::move(interfaceName)) {}

VEPTun::~VEPTun() {
    // The thread reads the device and the buffer: it goes first.
    stop();
    closeDevice();
}

void VEPTun::closeDevice() {
    if (device >= 0) ::close(device);
    if (wakeEvent >= 0) ::close(wakeEvent);
    device = wakeEvent = -1;
}

bool VEPTun::open() {
    // A name that is no interface of the host matches nothing: no back end, no message.
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ ||
        if_nametoindex(interfaceName.c_str()) == 0)
        return false;
    closeDevice();
    device = ::open(kDevicePath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    int error = errno;
    if (device >= 0) {
        ifreq request{};
        request.ifr_flags = IFF_TAP | IFF_NO_PI;
        std::strncpy(request.ifr_name, interfaceName.c_str(), IFNAMSIZ - 1);
        if (ioctl(device, TUNSETIFF, &request) != 0) {
            error = errno;
            ::close(device);
            device = -1;
        }
    }
    if (device < 0) {
        if (owner)
            owner->report(tq::Component::Error, std::string("Failed to open TAP at ") +
                                                    kDevicePath + " (" + interfaceName +
                                                    "), Error=" + std::to_string(error));
        return false;
    }
    wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent < 0) {
        closeDevice();
        return false;
    }
    if (!readBuffer) readBuffer = std::make_unique<uint8_t[]>(kReadBytes);
    offload = 0;
    return true;
}

void VEPTun::wake() {
    if (wakeEvent < 0) return;
    const uint64_t one = 1;
    const ssize_t written = ::write(wakeEvent, &one, sizeof one);
    (void)written;
}

void VEPTun::runOnce() {
    if (device < 0 || wakeEvent < 0) {
        // Nothing to wait on: a pass that returned at once would spin.
        pollfd none{wakeEvent, POLLIN, 0};
        poll(&none, wakeEvent >= 0 ? 1 : 0, 100);
        return;
    }
    pollfd waits[2] = {{device, POLLIN, 0}, {wakeEvent, POLLIN, 0}};
    if (poll(waits, 2, -1) < 0) return;
    if (waits[1].revents & POLLIN) {
        uint64_t count;
        const ssize_t got = ::read(wakeEvent, &count, sizeof count);
        (void)got;
        return;
    }
    if (!(waits[0].revents & POLLIN)) {
        // The interface went away under us: wait for the stop rather than spin.
        if (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            pollfd w{wakeEvent, POLLIN, 0};
            poll(&w, 1, 100);
        }
        return;
    }
    const ssize_t n = ::read(device, readBuffer.get(), kReadBytes);
    if (n > 0) postToSimulation(readBuffer.get(), static_cast<uint32_t>(n));
}

bool VEPTun::sendFrame(const uint8_t* data, uint64_t length, uint32_t* written) {
    if (written) *written = 0;
    if (device < 0 || length == 0 || length > kReadBytes) return true;
    ssize_t n;
    do {
        n = ::write(device, data, static_cast<size_t>(length));
    } while (n < 0 && errno == EINTR);
    if (n > 0 && written) *written = static_cast<uint32_t>(n);
    return true;
}

bool VEPTun::setOffload(uint32_t) {
    if (owner) owner->report(tq::Component::Info, "Reconfigure TAP '" + interfaceName + "'");
    offload = 0;
    return true;
}

}  // namespace smsc
