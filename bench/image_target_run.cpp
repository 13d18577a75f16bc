// The image tool's compression to a target size as one program run, the
// way convert's jpeg:extent is run beside it (image_bench): what the
// service runs in its workers for one file, the transparency probe that
// chooses the format and then the search itself.
//   image_target_run INPUT OUTPUT TARGET_BYTES
#include "services/image/image_ops.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: image_target_run INPUT OUTPUT TARGET_BYTES\n");
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    const qint64 target = std::atoll(argv[3]);
    try {
        const bool png = orvel::imageHasTransparency(input);
        const orvel::CompressToTargetAnswer answer = orvel::compressToTargetJob({false, input, output, png, target});
        return answer.reached ? 0 : 1;
    } catch (...) {
        std::fprintf(stderr, "image_target_run: the compression failed\n");
        return 3;
    }
}
