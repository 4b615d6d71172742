#pragma once

#include <QString>

#include <optional>

// The acoustic fingerprint of a file, as fpcalc computes it; the AcoustID look-up sends it.

inline constexpr int FPCALC_TIMEOUT_MS = 30000;

struct Fingerprint {
    QString fingerprint;
    int duration_sec = 0;
};

// The path of the fpcalc program, or an empty text when it cannot be found.
QString find_fpcalc();

// Runs fpcalc on the file (at most 30 s). Nothing when it gives no fingerprint or no
// duration. fpcalc reports a decoding error at the end of nearly every file and exits
// non-zero while its answer is complete, so the answer decides, not the exit status.
std::optional<Fingerprint> fingerprint_file(const QString &path, const QString &fpcalc);
