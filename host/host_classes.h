// The host classes that CreateInstance makes, registered with every new Host.
#pragma once

namespace vorahost {

class Host;

// Sound services, stream services and data formats; with the codecs also the companion decoder.
void registerHostClasses(Host& host);

}  // namespace vorahost
