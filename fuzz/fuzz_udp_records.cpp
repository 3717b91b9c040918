// Station records arrive as UDP datagrams from anyone on the network: the check, the list, the
// station list's containers a found station is entered into, and every field a page can read of a
// stored record. The first byte chooses the sender (bit 0 set: the address the record names, so
// that the record is taken; else another one) and whether found stations enter the station list
// (bit 1). (The value transport's replies are CGI replies: fuzz_cgi_reply.)
#include "comm/udp_discovery.h"
#include "foundation/heaps.h"
#include "values/containers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    MU_clearHeap2();
    CO_resetStore(); // no station list entries from the input before
    udp_init();
    udp_writeVariable("addStationEn", (data[0] & 2) ? "1" : "0", 0);
    const size_t length = size - 1;
    // An exact-size copy: a read past the datagram is caught.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(datagram.get(), data + 1, length);
    uint32_t sender = 0x0100007F;
    if ((data[0] & 1) && length >= 16) std::memcpy(&sender, datagram.get() + 12, 4);
    uint8_t record[UDP_RECORD_LONG];
    if (udp_checkRecord(datagram.get(), int(length), sender, record) <= 0) return 0;
    udp_storeRecord(record);
    udp_storeRecord(record); // the same unique id replaces
    char out[256];
    for (const char *field : {"name", "href", "location", "ovthref", "deviceID", "vendorID", "uniqueID",
                              "MAC", "IP", "SN", "GW", "DNS1", "DNS2", "other"}) {
        udp_stationField(record, field, out);
        udp_readVariable((std::string("R[0].") + field).c_str(), out);
    }
    udp_readVariable("size", out);
    return 0;
}
