// The companion decoder, class {5A08CD40-535B-11D0-A8BB-00A0C9008A48}, on libmpg123.
#pragma once

namespace vorahost {

class Host;

void registerAudioDecoderClass(Host& host);

}  // namespace vorahost
