/*
 * Keeps a SoundFormatRecord and the dictionary entries that mirror it in step. setRecord writes
 * both; of entries put directly, the sample type alone flows back into the record.
 */
#include "host/format_object.h"

#include "platform/compressor_interfaces.h"

namespace vorahost {

FormatObject::FormatObject(const SoundFormatRecord& record) : KeyedDictionary("format object"), record_(record) {
    setRecord(record);
}

void FormatObject::setRecord(const SoundFormatRecord& record) {
    // Set before the entries: putting the sample type below calls changed, which writes the same
    // type into record_ again.
    record_ = record;
    putGuid(kFormatKey_SampleType, record.sampleType);
    putInteger(kFormatKey_FrameRate, record.frameRate);
    putInteger(kFormatKey_FrameCount, record.frameCount);
    putInteger(kFormatKey_ChannelCount, record.channelCount);
    putInteger(kFormatKey_BitsPerSample, record.bitsPerSample);
    putGuid(kFormatKey_CompressorId, record.compressorId);
    putInteger(kFormatKey_DataLength, record.dataLength);
}

void FormatObject::changed(const std::string& key) {
    if (key != kFormatKey_SampleType) return;
    // A value put under this key with another type code gives no Guid here, and the record keeps
    // its sample type.
    if (std::optional<Guid> sampleType = guid(kFormatKey_SampleType)) record_.sampleType = *sampleType;
}

FormatObject* FormatObject::from(IVoraKeyedDictionary* dictionary) { return dynamic_cast<FormatObject*>(dictionary); }

Ref<FormatObject> makeFormatObject(const SoundFormatRecord& record) { return makeHostObject<FormatObject>(record); }

}  // namespace vorahost
