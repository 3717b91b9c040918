// SOAP replies of OPC XML-DA and WebFactory services come from the network: parse arbitrary text
// as a Read reply, a fault report and a ReadValuesToString reply against a small list.
#include "comm/opc_xml.h"
#include "comm/webfactory.h"
#include "foundation/heaps.h"
#include "foundation/log.h"
#include "values/process_points.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PPO_clearList();
    MU_clearHeap1();
    for (const char *name : {"Level", "Pump", "Text"}) PPO_add(name, nullptr);
    std::string text(reinterpret_cast<const char *>(data), size);
    OPCXML_parseReadReply(text.c_str(), PPO_list());
    OPCXML_reportFaults(text.c_str(), "title\n");
    WF_parseRead(text.c_str(), PPO_list());
    WF_resultCode(text.c_str(), "<WriteValueFromStringResult>", -1);
    return 0;
}
