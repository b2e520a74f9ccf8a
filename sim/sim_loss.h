#pragma once

#include <cstdint>

// Seeded loss of frames: decides for each frame in turn whether it is lost,
// the same decisions for the same seed, stream and share, so a lossy run can
// be repeated exactly.

namespace devsim {

class CSimLoss {
public:
    // `percent` in [0, 100]; `stream` keeps two losses of one seed (what is
    // received, what is sent) apart.
    CSimLoss(double percent, uint64_t seed, uint64_t stream);

    // Whether the next frame is lost.
    bool Lose();

private:
    uint64_t m_state;
    uint64_t m_threshold;  // lost when the next 53-bit draw is below it
    bool m_always;
};

}  // namespace devsim
