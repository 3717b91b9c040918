// A foreign locale for tests that pin texts the engine must write the same in every locale
// (HTTP dates, numbers on the wire): a host may call setlocale before it loads the library.
#pragma once

namespace qpt {

// Switches the whole process to German ("de_DE.UTF-8"), compiling it into a temporary folder
// when the system has none installed; false when neither works (the caller skips).
bool useGermanLocale();
// Back to the "C" locale every test starts in.
void useCLocale();

} // namespace qpt
