#pragma once
// Figures of interleaved rounds: the median of a list, the median of the
// per-round ratios (a load spike hits both sides of a round), and the load
// average printed beside them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvel::bench {

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double medianRatio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (b[i] > 0) {
            ratios.push_back(a[i] / b[i]);
        }
    }
    return median(ratios);
}

inline void printLoad(const char* when)
{
    double load[3] = {};
    if (getloadavg(load, 3) == 3) {
        std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
    }
}

} // namespace orvel::bench
