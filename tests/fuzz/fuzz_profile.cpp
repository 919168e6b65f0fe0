// Fuzz target: the reader of profile files.
//
// Input: the bytes of a file, read as a profile; and, when there are at least 40 bytes, their first
// 40 bytes as the register words of a module (station, line setting codes, and per channel power-on,
// calibration and output), as save would record them.
//
// Properties: the reader never crashes and always gives a profile or a reason; a profile it accepts
// is written and read back to the same words; every module state, whatever the words, is written by
// save into a file the reader accepts and reads back to the same words; a file in which a key
// appears twice is never accepted.

#include "profile.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdint>

namespace {

bool sameWords(const Profile &a, const Profile &b)
{
    return a.station == b.station && a.baudCode == b.baudCode && a.parityCode == b.parityCode && a.stopCode == b.stopCode
           && a.powerOn == b.powerOn && a.calibration == b.calibration && a.outputs == b.outputs && a.identifier == b.identifier;
}

void roundTrip(const Profile &p)
{
    const QByteArray saved = QJsonDocument(p.toJson()).toJson(QJsonDocument::Indented);
    const Profile::ReadResult back = Profile::fromJson(saved);
    if (!back.profile)
        std::fprintf(stderr, "refused: %s\n", qPrintable(back.error));
    FUZZ_REQUIRE(back.profile.has_value());
    FUZZ_REQUIRE(sameWords(p, *back.profile));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Profile::ReadResult r = Profile::fromJson(bytes);
    FUZZ_REQUIRE(r.profile.has_value() != !r.error.isEmpty());
    if (r.profile) {
        roundTrip(*r.profile);
        // A key twice in one object: refused, whatever the values.
        const qsizetype brace = bytes.indexOf('{');
        FUZZ_REQUIRE(brace >= 0);
        QByteArray twice = bytes;
        twice.insert(brace + 1, "\"station\":1,\"station\":1,");
        FUZZ_REQUIRE(!Profile::fromJson(twice).profile);
    }

    if (size >= 40) {
        const auto word = [data](int i) { return quint16(data[2 * i] << 8 | data[2 * i + 1]); };
        Profile module;
        module.identifier = word(0);
        module.station = word(1);
        module.baudCode = word(2);
        module.parityCode = word(3);
        module.stopCode = word(4);
        Profile::Channels outputs{};
        for (int c = 0; c < 4; ++c) {
            module.powerOn[c] = word(5 + c);
            module.calibration[c] = word(9 + c);
            outputs[c] = word(13 + c);
        }
        if (data[34] & 1)
            module.outputs = outputs;
        module.port = QString::fromUtf8(reinterpret_cast<const char *>(data) + 35, 5);
        roundTrip(module);
    }
    return 0;
}
