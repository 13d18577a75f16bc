#pragma once
// Kohonen neural-network colour quantiser (NeuQuant, Anthony Dekker 1994):
// learns a palette of up to 256 colours from RGB samples and maps colours to
// their nearest palette entry. Plain value; one instance per encode.
#include <array>
#include <vector>

namespace orvel {

class NeuQuant {
public:
    // colours: palette size (2..256); sampleFactor: 1 (best) to 30 (fastest).
    NeuQuant(int colours, int sampleFactor);

    // samples: RGB triples, count of them.
    void learn(const unsigned char* samples, int count);

    int size() const { return _size; }
    // Red, green, blue of palette entry i (after learn).
    std::array<int, 3> colour(int i) const;
    // Index of the palette entry nearest to the colour.
    int lookup(int r, int g, int b) const;

private:
    int contest(int b, int g, int r);
    void alterSingle(int alpha, int i, int b, int g, int r);
    void alterNeighbours(int rad, int i, int b, int g, int r);
    void unbias();
    void buildIndex();

    int _size;
    int _sampleFactor;
    std::vector<std::array<int, 4>> _network; // b, g, r, original index
    std::vector<int> _bias;
    std::vector<int> _freq;
    std::vector<int> _radPower;
    std::array<int, 256> _netIndex{};
    std::vector<std::array<int, 3>> _palette; // by original index
};

} // namespace orvel
