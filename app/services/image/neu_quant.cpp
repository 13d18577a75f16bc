/*
 * Fits a small row of colours to a picture's samples, then answers nearest-colour queries from it.
 * The constructor lays out a grey ramp, and learn pulls entries towards the samples, converts them
 * to 8-bit values and sorts them by green for lookup. Sorting moves the rows, so each keeps its
 * original index, and that index is what lookup returns and colour expects. Both need learn to
 * have run. A second learn would start from the sorted 8-bit rows instead of the ramp, so an
 * instance learns once.
 */
#include "services/image/neu_quant.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace orvel {

namespace {
// Candidate strides through the samples, in pixels. Pictures under 503 pixels (1509 bytes) are
// read in sequence instead.
constexpr int prime1 = 499;
constexpr int prime2 = 491;
constexpr int prime3 = 487;
constexpr int prime4 = 503;
constexpr int minPictureBytes = 3 * prime4;
// While learning, colours carry 4 fractional bits, so 255 is held as 4080.
constexpr int netBiasShift = 4;
constexpr int nCycles = 100;
constexpr int intBiasShift = 16;
constexpr int intBias = 1 << intBiasShift;
constexpr int gammaShift = 10;
constexpr int betaShift = 10;
constexpr int beta = intBias >> betaShift;
constexpr int betaGamma = intBias << (gammaShift - betaShift);
constexpr int radiusBiasShift = 6;
constexpr int radiusBias = 1 << radiusBiasShift;
constexpr int radiusDec = 30;
constexpr int alphaBiasShift = 10;
constexpr int initAlpha = 1 << alphaBiasShift;
constexpr int radBiasShift = 8;
constexpr int radBias = 1 << radBiasShift;
constexpr int alphaRadBShift = alphaBiasShift + radBiasShift;
constexpr int alphaRadBias = 1 << alphaRadBShift;
} // namespace

NeuQuant::NeuQuant(int colours, int sampleFactor)
    : _size(std::clamp(colours, 2, 256)), _sampleFactor(std::clamp(sampleFactor, 1, 30))
{
    _network.resize(size_t(_size));
    _bias.assign(size_t(_size), 0);
    // Every entry starts with an equal share of the wins: 65536 / 256 = 256 for a full palette.
    _freq.assign(size_t(_size), intBias / _size);
    _radPower.assign(size_t(std::max(1, _size >> 3)), 0);
    for (int i = 0; i < _size; ++i) {
        // Spreads the greys evenly at the learning scale: entry 128 of 256 gets 2048, which is
        // level 128 with 4 fractional bits.
        const int v = (i << (netBiasShift + 8)) / _size;
        _network[size_t(i)] = {v, v, v, i};
    }
}

// Finds two winners: the entry truly nearest, whose win is recorded, and the nearest after bias,
// which is returned for moving. The bias handicaps frequent winners so that idle entries are drawn
// into use too.
int NeuQuant::contest(int b, int g, int r)
{
    int bestD = INT_MAX;
    int bestBiasD = INT_MAX;
    int bestPos = -1;
    int bestBiasPos = -1;
    for (int i = 0; i < _size; ++i) {
        const auto& n = _network[size_t(i)];
        const int dist = std::abs(n[0] - b) + std::abs(n[1] - g) + std::abs(n[2] - r);
        if (dist < bestD) {
            bestD = dist;
            bestPos = i;
        }
        // The shift brings the bias to the scale of the distances. One win takes 65536 off the
        // bias, which adds 16, one full colour level, to that entry's next biased distance.
        const int biasDist = dist - (_bias[size_t(i)] >> (intBiasShift - netBiasShift));
        if (biasDist < bestBiasD) {
            bestBiasD = biasDist;
            bestBiasPos = i;
        }
        const int betaFreq = _freq[size_t(i)] >> betaShift;
        _freq[size_t(i)] -= betaFreq;
        _bias[size_t(i)] += betaFreq << gammaShift;
    }
    _freq[size_t(bestPos)] += beta;
    _bias[size_t(bestPos)] -= betaGamma;
    return bestBiasPos;
}

void NeuQuant::alterSingle(int alpha, int i, int b, int g, int r)
{
    auto& n = _network[size_t(i)];
    // Alpha is a fraction of 1024. At the initial 1024 the entry takes the sample's colour
    // outright; later samples move it by less.
    n[0] -= (alpha * (n[0] - b)) / initAlpha;
    n[1] -= (alpha * (n[1] - g)) / initAlpha;
    n[2] -= (alpha * (n[2] - r)) / initAlpha;
}

void NeuQuant::alterNeighbours(int rad, int i, int b, int g, int r)
{
    // Both bounds are exclusive, so the reach is rad - 1 entries each way, cut off at the ends of
    // the row. That also keeps m below rad, inside the filled part of _radPower.
    const int lo = std::max(i - rad, -1);
    const int hi = std::min(i + rad, _size);
    int j = i + 1;
    int k = i - 1;
    int m = 1;
    while (j < hi || k > lo) {
        const int a = _radPower[size_t(m++)];
        if (j < hi) {
            auto& p = _network[size_t(j++)];
            p[0] -= int((static_cast<long long>(a) * (p[0] - b)) / alphaRadBias);
            p[1] -= int((static_cast<long long>(a) * (p[1] - g)) / alphaRadBias);
            p[2] -= int((static_cast<long long>(a) * (p[2] - r)) / alphaRadBias);
        }
        if (k > lo) {
            auto& p = _network[size_t(k--)];
            p[0] -= int((static_cast<long long>(a) * (p[0] - b)) / alphaRadBias);
            p[1] -= int((static_cast<long long>(a) * (p[1] - g)) / alphaRadBias);
            p[2] -= int((static_cast<long long>(a) * (p[2] - r)) / alphaRadBias);
        }
    }
}

void NeuQuant::learn(const unsigned char* samples, int count)
{
    const int lengthCount = count * 3;
    int sampleFactor = _sampleFactor;
    if (lengthCount < minPictureBytes) {
        sampleFactor = 1;
    }
    // Sparser sampling slows the decay of alpha: the divisor runs from 30 at factor 1 to 39 at
    // factor 30.
    const int alphaDec = 30 + ((sampleFactor - 1) / 3);
    const int samplePixels = lengthCount / (3 * sampleFactor);
    // Alpha and radius shrink about 100 times over the run. The minimum of 1 keeps the modulo
    // below from dividing by zero on tiny inputs.
    int delta = samplePixels / nCycles;
    if (delta == 0) {
        delta = 1;
    }
    int alpha = initAlpha;
    // The radius has 6 fractional bits: 256 entries start at 2048, a reach of 32. Palettes under
    // 16 entries start with rad 0 and never move neighbours.
    int radius = (_size >> 3) * radiusBias;
    int rad = radius >> radiusBiasShift;
    if (rad <= 1) {
        rad = 0;
    }
    // Weights fall off with the square of the distance: with rad 32, an entry 16 away moves by
    // 0.75 of alpha. The table holds both alpha and rad, so it must be rebuilt whenever either
    // changes.
    auto setRadPower = [&] {
        for (int i = 0; i < rad; ++i) {
            _radPower[size_t(i)] = int(static_cast<long long>(alpha) * (((static_cast<long long>(rad) * rad - static_cast<long long>(i) * i) * radBias) / (static_cast<long long>(rad) * rad)));
        }
    };
    setRadPower();

    int step;
    if (lengthCount < minPictureBytes) {
        step = 3;
    } else if (lengthCount % prime1 != 0) {
        // A prime stride that does not divide the length visits every pixel before repeating one,
        // spreading the samples over the picture. With 1000 pixels the order is 0, 499, 998, 497
        // and so on.
        step = 3 * prime1;
    } else if (lengthCount % prime2 != 0) {
        step = 3 * prime2;
    } else if (lengthCount % prime3 != 0) {
        step = 3 * prime3;
    } else {
        step = 3 * prime4;
    }

    int pix = 0;
    for (int i = 0; i < samplePixels;) {
        const int r = samples[pix] << netBiasShift;
        const int g = samples[pix + 1] << netBiasShift;
        const int b = samples[pix + 2] << netBiasShift;
        const int j = contest(b, g, r);
        alterSingle(alpha, j, b, g, r);
        if (rad) {
            alterNeighbours(rad, j, b, g, r);
        }
        pix += step;
        while (pix >= lengthCount) {
            pix -= lengthCount;
        }
        ++i;
        if (i % delta == 0) {
            alpha -= alpha / alphaDec;
            radius -= radius / radiusDec;
            rad = radius >> radiusBiasShift;
            if (rad <= 1) {
                rad = 0;
            }
            setRadPower();
        }
    }
    // unbias must come first: buildIndex uses green as an index from 0 to 255 and reorders the
    // rows, while the palette is copied in original order.
    unbias();
    buildIndex();
}

void NeuQuant::unbias()
{
    _palette.assign(size_t(_size), {0, 0, 0});
    for (int i = 0; i < _size; ++i) {
        auto& n = _network[size_t(i)];
        for (int c = 0; c < 3; ++c) {
            // Adds half a level before dropping the fractional bits, so 2047 becomes 128 and not
            // 127.
            n[size_t(c)] = std::clamp((n[size_t(c)] + (1 << (netBiasShift - 1))) >> netBiasShift, 0, 255);
        }
        n[3] = i;
        // The network stores blue first, the palette red first.
        _palette[size_t(i)] = {n[2], n[1], n[0]};
    }
}

// Selection-sorts the rows by green and records where a search for each green should start: the
// middle of a run of equal greens, or the next higher row for a green that is absent. Greens 10,
// 10, 40 give start 1 for 10, 2 for 11 to 39, and 2 from 40 up.
void NeuQuant::buildIndex()
{
    int previousCol = 0;
    int startPos = 0;
    for (int i = 0; i < _size; ++i) {
        int smallPos = i;
        int smallVal = _network[size_t(i)][1];
        for (int j = i + 1; j < _size; ++j) {
            if (_network[size_t(j)][1] < smallVal) {
                smallPos = j;
                smallVal = _network[size_t(j)][1];
            }
        }
        if (i != smallPos) {
            std::swap(_network[size_t(i)], _network[size_t(smallPos)]);
        }
        if (smallVal != previousCol) {
            _netIndex[size_t(previousCol)] = (startPos + i) >> 1;
            for (int j = previousCol + 1; j < smallVal; ++j) {
                _netIndex[size_t(j)] = i;
            }
            previousCol = smallVal;
            startPos = i;
        }
    }
    _netIndex[size_t(previousCol)] = (startPos + _size - 1) >> 1;
    for (int j = previousCol + 1; j < 256; ++j) {
        _netIndex[size_t(j)] = _size - 1;
    }
}

std::array<int, 3> NeuQuant::colour(int i) const
{
    return _palette.at(size_t(i));
}

// Walks up and down from the starting row at once. Rows are sorted by green, so when the green
// difference alone reaches the best distance, that whole side can be dropped.
int NeuQuant::lookup(int r, int g, int b) const
{
    // Above the largest possible distance, 3 * 255 = 765, so the first row examined is always
    // accepted.
    int bestD = 1000;
    int best = 0;
    int i = _netIndex[size_t(std::clamp(g, 0, 255))];
    int j = i - 1;
    while (i < _size || j >= 0) {
        if (i < _size) {
            const auto& p = _network[size_t(i)];
            int dist = p[1] - g;
            if (dist >= bestD) {
                i = _size;
            } else {
                ++i;
                dist = std::abs(dist) + std::abs(p[0] - b);
                if (dist < bestD) {
                    dist += std::abs(p[2] - r);
                    if (dist < bestD) {
                        bestD = dist;
                        best = p[3];
                    }
                }
            }
        }
        if (j >= 0) {
            const auto& p = _network[size_t(j)];
            int dist = g - p[1];
            if (dist >= bestD) {
                j = -1;
            } else {
                --j;
                dist = std::abs(dist) + std::abs(p[0] - b);
                if (dist < bestD) {
                    dist += std::abs(p[2] - r);
                    if (dist < bestD) {
                        bestD = dist;
                        best = p[3];
                    }
                }
            }
        }
    }
    return best;
}

} // namespace orvel
