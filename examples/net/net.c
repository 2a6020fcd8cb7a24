// A networked example: the board's ethernet controller on the user-mode network. It takes an
// address by DHCP, then opens a TCP connection to a server on the host, sends an HTTP request
// and prints the answer on UART0.
//
//   bash scripts/run.sh -f examples/net/net.params -a cpu0=build/release/examples/net/net.elf
//
// with a server on the host's loopback at port NET_SERVER_PORT (18080 unless built with
// another), e.g. `python3 -m http.server 18080 --bind 127.0.0.1`. net.params switches the
// controller and the user-mode network on and lets the guest reach the host's loopback.
//
// The controller is polled; one frame is handled at a time; the TCP side is the least a client
// needs (one connection, no retransmission of data, the window taken as it comes).
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "board.h"

#ifndef NET_SERVER_PORT
#define NET_SERVER_PORT 18080
#endif
// The host's loopback as the guest reaches it (with userNetOptions net.host_loopback=on).
#define NET_SERVER_ADDRESS 0x7F000001u

// ---- the controller's registers (a 16-byte window, four banks) ----

#define ETH_BASE BOARD_ALIAS(0x40200000u)
#define REG8(offset) (*(volatile uint8_t*)(ETH_BASE + (offset)))
#define REG16(offset) (*(volatile uint16_t*)(ETH_BASE + (offset)))
#define BANK 14
// bank 0
#define TCR 0
#define RCR 4
// bank 1
#define IA0 4
#define CONTROL 12
// bank 2
#define MMU 0
#define PNR 2
#define ARR 3
#define FIFO 4
#define POINTER 6
#define DATA 8

#define MMU_ALLOCATE 0x20
#define MMU_RELEASE_RX 0x80
#define MMU_ENQUEUE 0xC0

static uint8_t my_mac[6];
static uint8_t gateway_mac[6];
static uint32_t my_ip, gateway_ip;
static uint8_t frame[1536];
static volatile uint32_t ms;

void board_on_systick(void) { ++ms; }

static void bank(uint16_t b) { REG16(BANK) = b; }

static void eth_init(void) {
    bank(1);
    for (int i = 0; i < 6; ++i) my_mac[i] = REG8(IA0 + i);
    // A sent frame frees its packet by itself.
    REG8(CONTROL + 1) = (uint8_t)(REG8(CONTROL + 1) | 0x08);
    bank(0);
    REG16(TCR) = 0x0001;  // transmit enable
    REG16(RCR) = 0x0100;  // receive enable
}

// Sends `length` bytes of `data` (room for 60 at least: a short frame is padded).
static void eth_send(uint8_t* data, uint32_t length) {
    if (length < 60) {
        memset(data + length, 0, 60 - length);
        length = 60;
    }
    bank(2);
    REG8(MMU) = MMU_ALLOCATE;
    uint8_t packet = REG8(ARR);
    for (int tries = 0; (packet & 0x80) && tries < 1000; ++tries) packet = REG8(ARR);
    if (packet & 0x80) return;
    REG8(PNR) = packet;
    REG16(POINTER) = 0x4000;  // transmit area, auto-increment
    const uint32_t count = (length & 1) ? length + 5 : length + 6;
    REG16(DATA) = 0;  // status
    REG16(DATA) = (uint16_t)count;
    for (uint32_t i = 0; i + 1 < length; i += 2)
        REG16(DATA) = (uint16_t)(data[i] | data[i + 1] << 8);
    // The control byte: bit 5 says the frame's length is odd (its last byte beside it).
    if (length & 1)
        REG16(DATA) = (uint16_t)(data[length - 1] | 0x20 << 8);
    else
        REG16(DATA) = 0;
    REG8(MMU) = MMU_ENQUEUE;
}

// One received frame into `frame`; its length, or 0 when none waits.
static uint32_t eth_receive(void) {
    bank(2);
    if (REG8(FIFO + 1) & 0x80) return 0;
    REG16(POINTER) = 0xE002;  // receive area, read, auto-increment, from the byte count
    const uint32_t count = REG16(DATA) & 0x7FF;
    uint32_t length = count >= 6 ? count - 6 : 0;
    if (length > sizeof frame - 2) length = sizeof frame - 2;
    for (uint32_t i = 0; i < length + 2; i += 2) {
        const uint16_t word = REG16(DATA);
        frame[i] = (uint8_t)word;
        frame[i + 1] = (uint8_t)(word >> 8);
    }
    // The control byte after the data: bit 5 adds the odd last byte.
    if (frame[length + 1] & 0x20) ++length;
    REG8(MMU) = MMU_RELEASE_RX;
    return length;
}

// ---- byte order, checksums ----

static void put16(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
static void put32(uint8_t* p, uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v);
}
static uint32_t get16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
static uint32_t get32(const uint8_t* p) { return get16(p) << 16 | get16(p + 2); }

static uint32_t sum(const uint8_t* p, uint32_t n, uint32_t s) {
    for (uint32_t i = 0; i + 1 < n; i += 2) s += get16(p + i);
    if (n & 1) s += (uint32_t)p[n - 1] << 8;
    return s;
}
static uint16_t fold(uint32_t s) {
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return (uint16_t)~s;
}

// ---- frames: ethernet, ARP, IPv4, UDP, TCP ----

static uint8_t out[1514];
static uint16_t ip_id = 1;
static const uint8_t broadcast_mac[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

static uint8_t* ethernet(const uint8_t* to, uint16_t type) {
    memcpy(out, to, 6);
    memcpy(out + 6, my_mac, 6);
    put16(out + 12, type);
    return out + 14;
}

static void arp_send(uint16_t op, const uint8_t* to_mac, uint32_t to_ip) {
    uint8_t* a = ethernet(op == 1 ? broadcast_mac : to_mac, 0x0806);
    put16(a, 1);
    put16(a + 2, 0x0800);
    a[4] = 6;
    a[5] = 4;
    put16(a + 6, op);
    memcpy(a + 8, my_mac, 6);
    put32(a + 14, my_ip);
    memcpy(a + 18, op == 1 ? (const uint8_t*)"\0\0\0\0\0\0" : to_mac, 6);
    put32(a + 24, to_ip);
    eth_send(out, 14 + 28);
}

// Sends the IPv4 datagram whose payload (protocol, `length` bytes) is at out + 34.
static void ip_send(const uint8_t* to_mac, uint32_t to, uint8_t protocol, uint32_t length) {
    uint8_t* ip = ethernet(to_mac, 0x0800);
    ip[0] = 0x45;
    ip[1] = 0;
    put16(ip + 2, 20 + length);
    put16(ip + 4, ip_id++);
    put16(ip + 6, 0);
    ip[8] = 64;
    ip[9] = protocol;
    put16(ip + 10, 0);
    put32(ip + 12, my_ip);
    put32(ip + 16, to);
    put16(ip + 10, fold(sum(ip, 20, 0)));
    eth_send(out, 34 + length);
}

static uint32_t pseudo(uint32_t from, uint32_t to, uint8_t protocol, uint32_t length) {
    return (from >> 16) + (from & 0xFFFF) + (to >> 16) + (to & 0xFFFF) + protocol + length;
}

static void udp_send(const uint8_t* to_mac, uint32_t to, uint16_t from_port, uint16_t to_port,
                     uint32_t length) {
    uint8_t* u = out + 34;
    put16(u, from_port);
    put16(u + 2, to_port);
    put16(u + 4, 8 + length);
    put16(u + 6, 0);
    uint16_t c = fold(sum(u, 8 + length, pseudo(my_ip, to, 17, 8 + length)));
    put16(u + 6, c ? c : 0xFFFF);
    ip_send(to_mac, to, 17, 8 + length);
}

// Answers ARP requests for our address and learns the gateway's MAC; the IPv4 payload of a
// frame for us, or null.
static const uint8_t* handle_frame(uint32_t length, uint8_t* protocol, uint32_t* from,
                                   uint32_t* payload_length) {
    if (length < 14) return 0;
    const uint32_t type = get16(frame + 12);
    const uint8_t* p = frame + 14;
    if (type == 0x0806 && length >= 42) {
        const uint32_t op = get16(p + 6), sender = get32(p + 14), target = get32(p + 24);
        if (sender == gateway_ip && gateway_ip) memcpy(gateway_mac, p + 8, 6);
        if (op == 1 && my_ip && target == my_ip) arp_send(2, p + 8, sender);
        return 0;
    }
    if (type != 0x0800 || length < 34 || (p[0] >> 4) != 4) return 0;
    const uint32_t header = (p[0] & 15) * 4u, total = get16(p + 2);
    if (total > length - 14 || total < header) return 0;
    *protocol = p[9];
    *from = get32(p + 12);
    *payload_length = total - header;
    return p + header;
}

// ---- DHCP ----

static const uint8_t kCookie[4] = {99, 130, 83, 99};

static void dhcp_send(uint8_t type, uint32_t xid, uint32_t requested, uint32_t server) {
    uint8_t* d = out + 42;
    memset(d, 0, 240);
    d[0] = 1;  // request
    d[1] = 1;  // ethernet
    d[2] = 6;
    put32(d + 4, xid);
    put16(d + 10, 0x8000);  // answers by broadcast: we have no address yet
    memcpy(d + 28, my_mac, 6);
    memcpy(d + 236, kCookie, 4);
    uint8_t* o = d + 240;
    *o++ = 53, *o++ = 1, *o++ = type;
    if (requested) *o++ = 50, *o++ = 4, put32(o, requested), o += 4;
    if (server) *o++ = 54, *o++ = 4, put32(o, server), o += 4;
    *o++ = 55, *o++ = 2, *o++ = 1, *o++ = 3;  // asks for the netmask and the router
    *o++ = 255;
    const uint32_t length = (uint32_t)(o - d);
    const uint32_t saved = my_ip;
    my_ip = 0;
    udp_send(broadcast_mac, 0xFFFFFFFFu, 68, 67, length);
    my_ip = saved;
}

// The DHCP message type of an answer to `xid`, with the offered address, the server and the
// router; 0 when it is none.
static uint8_t dhcp_answer(const uint8_t* u, uint32_t n, uint32_t xid, uint32_t* offered,
                           uint32_t* server, uint32_t* router) {
    if (n < 8 + 240 || get16(u) != 67 || get16(u + 2) != 68) return 0;
    const uint8_t* d = u + 8;
    if (d[0] != 2 || get32(d + 4) != xid || memcmp(d + 236, kCookie, 4) != 0) return 0;
    *offered = get32(d + 16);
    uint8_t type = 0;
    for (uint32_t i = 240; i + 1 < n - 8 && d[i] != 255;) {
        if (d[i] == 0) {
            ++i;
            continue;
        }
        const uint8_t code = d[i], size = d[i + 1];
        const uint8_t* v = d + i + 2;
        if (i + 2 + size > n - 8) break;
        if (code == 53 && size >= 1) type = v[0];
        if (code == 54 && size >= 4) *server = get32(v);
        if (code == 3 && size >= 4) *router = get32(v);
        i += 2u + size;
    }
    return type;
}

static void print_ip(const char* what, uint32_t a) {
    printf("%s %lu.%lu.%lu.%lu\n", what, (unsigned long)(a >> 24), (unsigned long)(a >> 16 & 255),
           (unsigned long)(a >> 8 & 255), (unsigned long)(a & 255));
}

static int dhcp(void) {
    const uint32_t xid = 0x51a70000u | my_mac[5];
    uint32_t offered = 0, server = 0, router = 0;
    int stage = 0;  // 0 discovering, 1 requesting
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (stage == 0)
            dhcp_send(1, xid, 0, 0);
        else
            dhcp_send(3, xid, offered, server);
        for (const uint32_t start = ms; ms - start < 1000;) {
            const uint32_t length = eth_receive();
            if (!length) continue;
            uint8_t protocol = 0;
            uint32_t from = 0, n = 0;
            const uint8_t* u = handle_frame(length, &protocol, &from, &n);
            if (!u || protocol != 17) continue;
            uint32_t o = 0, s = 0, r = 0;
            const uint8_t type = dhcp_answer(u, n, xid, &o, &s, &r);
            if (type == 2 && stage == 0) {  // offer
                offered = o, server = s, router = r;
                stage = 1;
                break;
            }
            if (type == 5 && stage == 1) {  // acknowledgement
                my_ip = o;
                gateway_ip = r ? r : router;
                return 1;
            }
        }
    }
    return 0;
}

// The gateway's MAC, asked by ARP: every datagram leaves through it.
static int resolve_gateway(void) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        arp_send(1, broadcast_mac, gateway_ip);
        for (const uint32_t start = ms; ms - start < 500;) {
            const uint32_t length = eth_receive();
            if (!length) continue;
            uint8_t protocol;
            uint32_t from, n;
            handle_frame(length, &protocol, &from, &n);
            if (gateway_mac[0] | gateway_mac[1] | gateway_mac[2] | gateway_mac[3] | gateway_mac[4] |
                gateway_mac[5])
                return 1;
        }
    }
    return 0;
}

// ---- TCP: one connection ----

#define TCP_FIN 0x01
#define TCP_SYN 0x02
#define TCP_RST 0x04
#define TCP_PSH 0x08
#define TCP_ACK 0x10

static uint32_t tcp_send_next, tcp_receive_next;
static const uint16_t kMyPort = 49152;

static void tcp_send(uint32_t to, uint16_t port, uint8_t flags, const char* data, uint32_t n) {
    uint8_t* t = out + 34;
    const uint32_t header = (flags & TCP_SYN) ? 24 : 20;
    put16(t, kMyPort);
    put16(t + 2, port);
    put32(t + 4, tcp_send_next);
    put32(t + 8, (flags & TCP_ACK) ? tcp_receive_next : 0);
    t[12] = (uint8_t)(header / 4 << 4);
    t[13] = flags;
    put16(t + 14, 4096);
    put16(t + 16, 0);
    put16(t + 18, 0);
    if (flags & TCP_SYN) t[20] = 2, t[21] = 4, put16(t + 22, 1460);
    memcpy(t + header, data, n);
    put16(t + 16, fold(sum(t, header + n, pseudo(my_ip, to, 6, header + n))));
    ip_send(gateway_mac, to, 6, header + n);
    tcp_send_next += n + ((flags & (TCP_SYN | TCP_FIN)) ? 1 : 0);
}

// Connects, sends the request, prints what comes back until the server closes.
static int http_get(uint32_t server, uint16_t port) {
    static const char request[] =
        "GET / HTTP/1.0\r\nHost: localhost\r\nUser-Agent: board-net-example\r\n\r\n";
    tcp_send_next = 0x1000u + ms;
    const uint32_t first = tcp_send_next;
    int state = 0;  // 0 connecting, 1 sent, 2 closed
    uint32_t received = 0;
    for (int attempt = 0; state == 0 && attempt < 5; ++attempt) {
        tcp_send_next = first;
        tcp_send(server, port, TCP_SYN, 0, 0);
        for (const uint32_t start = ms; state == 0 && ms - start < 1000;) {
            const uint32_t length = eth_receive();
            if (!length) continue;
            uint8_t protocol = 0;
            uint32_t from = 0, n = 0;
            const uint8_t* t = handle_frame(length, &protocol, &from, &n);
            if (!t || protocol != 6 || from != server || n < 20 || get16(t + 2) != kMyPort)
                continue;
            const uint8_t flags = t[13];
            if (flags & TCP_RST) {
                printf("connection refused\n");
                return 0;
            }
            if ((flags & (TCP_SYN | TCP_ACK)) == (TCP_SYN | TCP_ACK)) {
                tcp_receive_next = get32(t + 4) + 1;
                tcp_send(server, port, TCP_ACK | TCP_PSH, request, sizeof request - 1);
                state = 1;
            }
        }
    }
    if (state == 0) {
        printf("no answer from the server\n");
        return 0;
    }
    for (uint32_t quiet = ms; state == 1 && ms - quiet < 5000;) {
        const uint32_t length = eth_receive();
        if (!length) continue;
        uint8_t protocol = 0;
        uint32_t from = 0, n = 0;
        const uint8_t* t = handle_frame(length, &protocol, &from, &n);
        if (!t || protocol != 6 || from != server || n < 20 || get16(t + 2) != kMyPort) continue;
        quiet = ms;
        const uint8_t flags = t[13];
        const uint32_t header = (t[12] >> 4) * 4u;
        if (flags & TCP_RST) break;
        if (header > n) continue;
        const uint32_t data = n - header;
        if (get32(t + 4) == tcp_receive_next && data) {
            fwrite(t + header, 1, data, stdout);
            received += data;
            tcp_receive_next += data;
        }
        if ((flags & TCP_FIN) && get32(t + 4) + data == tcp_receive_next) {
            tcp_receive_next += 1;
            tcp_send(server, port, TCP_ACK | TCP_FIN, 0, 0);
            state = 2;
        } else if (data) {
            tcp_send(server, port, TCP_ACK, 0, 0);
        }
    }
    fflush(stdout);
    printf("\n%lu bytes received\n", (unsigned long)received);
    return state == 2;
}

int main(void) {
    // A millisecond tick from the 25 kHz reference clock.
    BOARD_SYST_RVR = 24;
    BOARD_SYST_CVR = 0;
    BOARD_SYST_CSR = BOARD_SYST_ENABLE | BOARD_SYST_TICKINT;
    board_enable_interrupts();

    eth_init();
    printf("mac %02x:%02x:%02x:%02x:%02x:%02x\n", my_mac[0], my_mac[1], my_mac[2], my_mac[3],
           my_mac[4], my_mac[5]);
    if (!dhcp()) {
        printf("no address from DHCP\n");
        return 1;
    }
    print_ip("address", my_ip);
    print_ip("gateway", gateway_ip);
    if (!resolve_gateway()) {
        printf("the gateway does not answer\n");
        return 1;
    }
    printf("connecting to 127.0.0.1:%d\n", NET_SERVER_PORT);
    return http_get(NET_SERVER_ADDRESS, NET_SERVER_PORT) ? 0 : 1;
}
