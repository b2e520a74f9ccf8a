#include "sim/sim_loss.h"

#include <cmath>

namespace devsim {

namespace {

// SplitMix64: small, fast and fully specified, so the decisions do not
// depend on the standard library's distributions.
uint64_t Next(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

CSimLoss::CSimLoss(double percent, uint64_t seed, uint64_t stream)
    : m_state(seed ^ (stream * 0xD1B54A32D192ED03ull)),
      m_threshold(percent <= 0 ? 0 : static_cast<uint64_t>(std::ldexp(std::fmin(percent, 100.0) / 100.0, 53))),
      m_always(percent >= 100) {
    // Mixes the seed once, so neighbouring seeds start far apart.
    Next(m_state);
}

bool CSimLoss::Lose() {
    if (m_threshold == 0) return false;
    const uint64_t draw = Next(m_state) >> 11;  // 53 bits
    return m_always || draw < m_threshold;
}

}  // namespace devsim
