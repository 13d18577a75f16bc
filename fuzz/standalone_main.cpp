// Runs a fuzz target without libFuzzer (any compiler): every seed file of the
// folders given, then a fixed number of mutations of them, so that the smoke
// test in ctest exercises the target on every build.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void run(const QByteArray& input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()), size_t(input.size()));
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 2000;
    std::vector<QByteArray> seeds;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("-runs=")) {
            runs = arg.mid(6).toInt();
            continue;
        }
        QDirIterator it(QString::fromLocal8Bit(arg), QDir::Files);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                seeds.push_back(file.readAll());
            }
        }
    }
    if (seeds.empty()) {
        seeds.push_back(QByteArray());
    }
    for (const auto& seed : seeds) {
        run(seed);
    }
    std::mt19937 random(12345);
    for (int i = 0; i < runs; ++i) {
        QByteArray input = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const auto at = input.isEmpty() ? 0 : qsizetype(random() % quint32(input.size()));
            switch (random() % 4) {
            case 0: if (!input.isEmpty()) input[at] = char(random()); break;
            case 1: input.insert(at, char(random())); break;
            case 2: if (!input.isEmpty()) input.remove(at, 1 + qsizetype(random() % 16)); break;
            default: input.insert(at, input.mid(at, qsizetype(random() % 64))); break;
            }
        }
        run(input);
    }
    std::printf("%zu seeds, %d mutations\n", seeds.size(), runs);
    return 0;
}
