// A name-server double for tests of the engine's own objects (not for tests through libqplib.so).
#pragma once

namespace qpt {

// Resolves every host name to 192.0.2.1 (a documentation address nothing is sent to), so tests
// of addresses neither wait for nor depend on a name server. Literals stay as they are.
void useDocumentationResolver();
void useSystemResolver();

} // namespace qpt
