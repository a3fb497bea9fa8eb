/*
 * Decodes one span of a source into a sink and says how that ended. readSpan hangs two callbacks
 * on a receptor: startSpan, which judges the data, starts the sink and sets the byte range, and
 * the data sink, which counts the bytes and passes them on. Both fill the same SpanRead, from
 * which decodeSpan picks the exit status and at most one failure message.
 */
#include "tools/ruxtool/span_decode.h"

#include "host/host_status.h"
#include "host/read_refusals.h"

namespace ruxtool {
namespace {

// The sound as delivered, the span judged and the sink started: the receptor's gate before the read.
Status startSpan(const RuxSource& source, const SpanDecode& span, SoundSink& sink, IVoraByteStream* stream,
                 vorahost::SoundStreamReceptor* receptor, SpanRead* read) {
    std::vector<std::string> notes;
    if (std::string shortfall = mpegShortfall(source, stream, &notes, span.salvage); !shortfall.empty()) {
        read->refusal = source.name() + ": " + shortfall;
        return vorahost::kHostStatus_Refused;
    }
    for (const std::string& note : notes) read->notes.push_back(source.name() + ": " + note);
    if (span.tellsNotes)
        for (const std::string& note : read->notes) error(note);
    const SoundFormatRecord& format = receptor->format();
    read->sound = {format.frameRate, format.channelCount, span.layout};
    // The sound is stored before this, so a caller still learns it when the sink refuses.
    if (!sink.start(read->sound, &read->refusal)) return vorahost::kHostStatus_Refused;
    read->started = true;
    // The host's streams count delivered bytes in 64 bits: 2^31 frames of a few bytes each fit.
    if (span.readsData)
        receptor->setReadRange(read->sound.bytesOf(span.first), read->sound.bytesOf(span.last));
    else
        receptor->setReadRange(0, 0);
    return kVoraStatus_Ok;
}

}  // namespace

SpanRead readSpan(const RuxSource& source, const SpanDecode& span, SoundSink& sink) {
    SpanRead read;
    Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
    receptor->setMode(vorahost::DeliveryMode::Decompressed);
    receptor->setTakesAnchors(false);  // the plan has them from the look
    receptor->setBeforeRead(
        [&](IVoraByteStream* stream) { return startSpan(source, span, sink, stream, receptor.get(), &read); });
    receptor->setDataSink([&](const uint8_t* bytes, uint32_t count) {
        // Counted before the sink answers, so the block it fails on is included.
        read.delivered += count;
        if (span.progress) span.progress->update(read.sound.framesIn(read.delivered), span.last - span.first);
        const Status flowed = sink.flow(bytes, count);
        read.sinkStopped = failed(flowed);
        return flowed;
    });
    vorahost::SourceOptions options;
    options.salvageDamage = span.salvage;
    read.status = source.read(receptor.get(), options);
    // Runs after a refusal too, even when start was never called, so a sink's stop must allow for
    // that.
    sink.stop();
    return read;
}

ExitStatus decodeSpan(const RuxSource& source, const SpanDecode& span, SoundSink& sink, DeliveredSound* delivered,
                      std::vector<std::string>* notes) {
    const SpanRead read = readSpan(source, span, sink);
    if (delivered) *delivered = read.sound;
    if (notes) *notes = read.notes;
    // Tested before the status, which a refusal also makes a failing one: the other order would
    // give the general message instead.
    if (!read.refusal.empty()) {
        error(read.refusal);
        return kExitFailure;
    }
    // The failing status is then the sink's own, so it must not reach reportReadFailure.
    if (read.sinkStopped) return kExitFailure;
    if (read.status != kVoraStatus_Ok) {
        reportReadFailure(source.name(), read.status);
        return kExitFailure;
    }
    // Without a start the sound is all zeros, and the check below would compare 0 bytes asked with
    // 0 delivered.
    if (!read.started) {
        error(source.name() + ": " + vorahost::kNoSoundStreamDelivered);
        return kExitFailure;
    }
    // For 2 channels of 2-byte samples, the span [100, 300) asks for 200 * 4 = 800 bytes.
    const uint64_t asked = span.readsData ? read.sound.bytesOf(span.last - span.first) : 0;
    if (const std::string shortfall = vorahost::deliveryShortfall(read.delivered, asked, span.first, span.last);
        !shortfall.empty()) {
        error(source.name() + ": " + shortfall);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace ruxtool
