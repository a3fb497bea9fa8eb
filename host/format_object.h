// FormatObject: the host's sound format object. It is a dictionary (the sound engine reads
// "SoundFormat_SampleType" from it) that also holds the whole SoundFormatRecord it describes;
// the sound services turn it into a record and back. Its entries mirror the record's main
// fields, so that anyone who lists the dictionary sees the format.
#pragma once

#include "host/dictionary.h"
#include "platform/records.h"

namespace vorahost {

class FormatObject final : public KeyedDictionary {
public:
    explicit FormatObject(const SoundFormatRecord& record);

    const SoundFormatRecord& record() const { return record_; }
    void setRecord(const SoundFormatRecord& record);

    // Our own format object behind a dictionary pointer, or null.
    static FormatObject* from(IVoraKeyedDictionary* dictionary);

private:
    // A sample type put into the dictionary directly becomes the record's too.
    void changed(const std::string& key) override;

    SoundFormatRecord record_;
};

Ref<FormatObject> makeFormatObject(const SoundFormatRecord& record);

// Keys of the entries that mirror the record.
inline constexpr char kFormatKey_FrameRate[] = "SoundFormat_FrameRate";
inline constexpr char kFormatKey_FrameCount[] = "SoundFormat_FrameCount";
inline constexpr char kFormatKey_ChannelCount[] = "SoundFormat_ChannelCount";
inline constexpr char kFormatKey_BitsPerSample[] = "SoundFormat_BitsPerSample";
inline constexpr char kFormatKey_CompressorId[] = "SoundFormat_CompressorId";
inline constexpr char kFormatKey_DataLength[] = "SoundFormat_DataLength";

}  // namespace vorahost
