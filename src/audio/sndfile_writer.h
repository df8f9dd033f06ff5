// Records written as a FLAC (lossless, 16-bit) or Ogg Vorbis (at its highest quality) file
// through libsndfile: the same tones as the WAV writer, 44,100 Hz mono, the title in the
// file's comments. libsndfile writes into the sink, going back to finish the header.
#pragma once

#include "audio/fsk.h"
#include "audio/wav_writer.h"
#include "tape/byte_sink.h"

enum EncodedFormat { ENCODED_FLAC, ENCODED_OGG };

AudioWriteResult write_encoded_recording(const AudioRecordView* records, size_t count,
                                         const char* title, EncodedFormat format, ByteSink& sink);
