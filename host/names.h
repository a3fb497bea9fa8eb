// Names of the platform's known classes and interfaces, for the command line and logs.
#pragma once

#include <string>

#include "platform/guid.h"

namespace vorahost {

// "IVoraReader", or nullptr for an id this host does not know.
const char* interfaceName(const Guid& interfaceId);
// "RUXAgent", "sound services", or nullptr.
const char* className(const Guid& classId);
// The name if known, else the id's text.
std::string interfaceLabel(const Guid& interfaceId);
std::string classLabel(const Guid& classId);

}  // namespace vorahost
