// The host's data server for host tests: a table of process values that the engine reads and
// writes through QPL_setDataservCallbacks, from its own thread.
#pragma once

#include <string>

namespace qpt {

class Host;

int installHostValues(); // QPL_setDataservCallbacks with the table's read and write; its result
void clearHostValues();
void setHostValue(const std::string &name, const std::string &value);
std::string hostValue(const std::string &name); // "" when the table does not hold it
// Polls the host until the engine wrote `value` to `name`; true when it did.
bool waitForHostValue(Host &host, const std::string &name, const std::string &value, int timeoutMs = 10000);

} // namespace qpt
