/*
 * Turns a run of records into one unbroken sine that switches between two tones. The signal is a
 * chain of segments, each a gap or a single bit, and a phase accumulator runs on across them.
 * modulator_start opens the first gap; modulator_next adds the phase for the time passed, then
 * steps past each segment that has ended. The functions at the end add up the same gaps and bits
 * without playing them.
 */
#include "audio/fsk_modulator.h"

#include <cmath>

namespace {

constexpr double TWO_PI = 6.283185307179586;

double bit_seconds_of(const AudioRecordView& record, double baud_scale) {
    const double baud = record.baud ? record.baud : DEFAULT_BAUD;
    return 1.0 / (baud * baud_scale);
}

// Data bits go out lowest first between a 0 start bit and a 1 stop bit. With ten bits a byte, bit
// 23 is position 3 of byte 2, so it is that byte's data bit 2.
bool bit_value(const AudioRecordView& record, uint32_t bit) {
    const uint32_t position = bit % BITS_PER_BYTE;
    if (position == 0) return false;
    if (position == BITS_PER_BYTE - 1) return true;
    return (record.data[bit / BITS_PER_BYTE] >> (position - 1)) & 1;
}

// Moves to the gap before record, or to the trailer past the last one.
void enter_gap(FskModulator& m, size_t record, double start) {
    m.record = record;
    m.in_gap = true;
    m.segment_start = start;
    m.mark = true;
    const double gap = record < m.count ? m.records[record].gap_ms / 1000.0 : TRAILER_SECONDS;
    m.segment_end = start + gap;
}

void advance(FskModulator& m) {
    if (m.record >= m.count) {
        // An end never reached by a finite time is what stops the loop in modulator_next.
        m.segment_end = HUGE_VAL;  // the line rests at mark from here on
        return;
    }
    const AudioRecordView& record = m.records[m.record];
    const uint32_t bits = record.length * BITS_PER_BYTE;
    if (m.in_gap) {
        m.in_gap = false;
        m.segment_start = m.segment_end;
        m.bit_seconds = bit_seconds_of(record, m.baud_scale);
        m.bit_index = 0;
    } else {
        ++m.bit_index;
    }
    // An empty record has no bits, so it goes straight on to the next gap at the time it began.
    if (m.bit_index >= bits) {
        enter_gap(m, m.record + 1, m.segment_start + bits * m.bit_seconds);
        return;
    }
    // From the record's start each time, so rounding does not pile up over long records.
    m.segment_end = m.segment_start + (m.bit_index + 1) * m.bit_seconds;
    m.mark = bit_value(record, m.bit_index);
}

}  // namespace

void modulator_start(FskModulator& m, const AudioRecordView* records, size_t count,
                     double tone_scale, double baud_scale) {
    m.records = records;
    m.count = count;
    m.tone_scale = tone_scale;
    m.baud_scale = baud_scale;
    m.bit_index = 0;
    m.bit_seconds = 0;
    m.phase = 0;
    m.time = 0;
    enter_gap(m, 0, 0.0);
}

double modulator_next(FskModulator& m, double t) {
    // The tone of the interval is the one playing at its start: the phase never jumps.
    const double hz = (m.mark ? MARK_HZ : SPACE_HZ) * m.tone_scale;
    m.phase += TWO_PI * hz * (t - m.time);
    // A long step in time can add several turns, so all the whole ones are taken off at once.
    if (m.phase >= TWO_PI) m.phase -= TWO_PI * std::floor(m.phase / TWO_PI);
    m.time = t;
    // One step may pass several segments, and an empty gap ends the moment it starts.
    while (t >= m.segment_end)
        advance(m);
    return std::sin(m.phase);
}

double record_seconds(const AudioRecordView& record, double baud_scale) {
    return record.length * BITS_PER_BYTE * bit_seconds_of(record, baud_scale);
}

// Reads records[index] for its gap, so index must be below the number of records.
double record_start_seconds(const AudioRecordView* records, size_t index, double baud_scale) {
    double t = 0;
    for (size_t i = 0; i < index; ++i)
        t += records[i].gap_ms / 1000.0 + record_seconds(records[i], baud_scale);
    return t + records[index].gap_ms / 1000.0;
}

double modulated_length(const AudioRecordView* records, size_t count, double baud_scale) {
    double t = TRAILER_SECONDS;
    for (size_t i = 0; i < count; ++i)
        t += records[i].gap_ms / 1000.0 + record_seconds(records[i], baud_scale);
    return t;
}
