// Part of the vision library (app/CMakeLists.txt), not of the services
// library: the one place that calls OpenCV.
#include "services/portrait/portrait_cascades.h"

#include "core/portrait_detector_data.h"
#include "services/portrait/portrait_detector.h"

#include <QDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace orvel {

namespace {

struct LoadedCascades {
    QString folder;
    bool loaded = false;
    cv::CascadeClassifier face;
    cv::CascadeClassifier faceFallback;
    cv::CascadeClassifier eye;
    cv::CascadeClassifier smile;
};

// The cascades of folder for this thread: a classifier is not shared
// between threads, and loading one costs more than a detection.
LoadedCascades* cascadesFor(const QString& folder)
{
    // Each detection already runs in a worker of the application's pool:
    // OpenCV's own parallel loops would only crowd the other workers.
    static const bool oneThread = [] {
        cv::setNumThreads(1);
        return true;
    }();
    Q_UNUSED(oneThread);
    thread_local std::unique_ptr<LoadedCascades> cached;
    if (cached && cached->folder == folder) {
        return cached->loaded ? cached.get() : nullptr;
    }
    cached = std::make_unique<LoadedCascades>();
    cached->folder = folder;
    if (hasPortraitDetectorData(folder)) {
        const QStringList files = portraitCascadeFiles();
        const QDir dir(folder);
        auto load = [&](cv::CascadeClassifier& classifier, int index) {
            return classifier.load(dir.filePath(files[index]).toStdString()) && !classifier.empty();
        };
        try {
            cached->loaded = load(cached->face, 0) && load(cached->faceFallback, 1) && load(cached->eye, 2)
                && load(cached->smile, 3);
        } catch (const cv::Exception&) {
            cached->loaded = false;
        }
    }
    return cached->loaded ? cached.get() : nullptr;
}

// image as an OpenCV picture of its own, converted from BGRA (QImage's
// RGB32 in memory) by code, e.g. cv::COLOR_BGRA2GRAY.
cv::Mat matOf(const QImage& image, int code)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const cv::Mat bgra(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar*>(rgb.constBits()),
                       size_t(rgb.bytesPerLine()));
    cv::Mat converted;
    cv::cvtColor(bgra, converted, code);
    return converted;
}

double overlapShare(const cv::Rect& a, const cv::Rect& b)
{
    const cv::Rect both = a & b;
    return double(both.area()) / double(std::max(std::min(a.area(), b.area()), 1));
}

// A patch of grey scaled so that its width is side pixels.
cv::Mat patchAt(const cv::Mat& grey, cv::Rect area, int side, double& scale)
{
    area &= cv::Rect(0, 0, grey.cols, grey.rows);
    scale = double(side) / std::max(area.width, 1);
    cv::Mat patch;
    cv::resize(grey(area), patch, cv::Size(side, std::max(int(std::lround(area.height * scale)), 1)), 0, 0,
               area.width > side ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::equalizeHist(patch, patch);
    return patch;
}

// Eye line and tilt from the eye cascade over the upper part of the face.
void findEyes(const cv::Mat& grey, const cv::Rect& face, LoadedCascades& cascades, PortraitFace& out)
{
    const cv::Rect upper(face.x, face.y + face.height / 8, face.width, face.height / 2);
    double scale = 1;
    const cv::Mat patch = patchAt(grey, upper, 200, scale);
    std::vector<cv::Rect> eyes;
    cascades.eye.detectMultiScale(patch, eyes, 1.08, 4, 0, cv::Size(20, 20), cv::Size(90, 90));
    std::optional<cv::Rect> left;
    std::optional<cv::Rect> right;
    for (const cv::Rect& eye : eyes) {
        const double cx = eye.x + eye.width / 2.0;
        std::optional<cv::Rect>& side = cx < patch.cols / 2.0 ? left : right;
        if (!side || eye.area() > side->area()) {
            side = eye;
        }
    }
    auto centreOf = [&](const cv::Rect& eye) {
        return cv::Point2d(upper.x + (eye.x + eye.width / 2.0) / scale, upper.y + (eye.y + eye.height / 2.0) / scale);
    };
    if (left && right) {
        const cv::Point2d a = centreOf(*left);
        const cv::Point2d b = centreOf(*right);
        out.eyeY = (a.y + b.y) / 2;
        out.tiltDegrees = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
    } else if (left || right) {
        out.eyeY = centreOf(left ? *left : *right).y;
    }
}

// The chin: the cascade's box ends about at the mouth, and the chin's lower
// edge lies a quarter of the box below it, where the lit skin meets the
// shadow under the jaw. That edge is the strongest fall of brightness down
// the middle of the face in the band below the mouth, counted the more the
// nearer it lies to the usual place (a collar or a dark shirt further down
// falls as steeply); without a clear fall, the usual place.
double chinEdge(const cv::Mat& grey, const PortraitFace& face)
{
    const double h = face.bottom - face.top;
    const double w = face.right - face.left;
    const double usual = face.bottom + 0.25 * h;
    const double cx = (face.left + face.right) / 2;
    const int x0 = std::clamp(int(std::lround(cx - 0.18 * w)), 0, grey.cols - 1);
    const int x1 = std::clamp(int(std::lround(cx + 0.18 * w)), x0 + 1, grey.cols);
    const int span = std::max(2, int(std::lround(0.05 * h)));
    const int from = std::max(int(std::lround(face.bottom + 0.05 * h)), span);
    const int to = std::min(int(std::lround(face.bottom + 0.6 * h)), grey.rows - span);
    if (from >= to) {
        return usual;
    }
    cv::Mat rows;
    cv::reduce(grey(cv::Range(from - span, to + span), cv::Range(x0, x1)), rows, 1, cv::REDUCE_AVG, CV_64F);
    double best = 0;
    std::optional<int> bestRow;
    const double spread = 0.15 * h;
    for (int y = from; y < to; ++y) {
        double above = 0;
        double below = 0;
        for (int i = 1; i <= span; ++i) {
            above += rows.at<double>(y - i - (from - span));
            below += rows.at<double>(y + i - 1 - (from - span));
        }
        const double fall = (above - below) / span;
        const double away = (y - usual) / spread;
        const double score = fall * std::exp(-away * away);
        // A fall of fewer than 12 grey levels is texture, not an edge.
        if (fall >= 12 && score > best) {
            best = score;
            bestRow = y;
        }
    }
    return bestRow ? double(*bestRow) : usual;
}

// A smile probability from how firmly the smile cascade fires over the
// lower part of the face: its strongest detection's neighbour count.
double smileProbability(const cv::Mat& grey, const cv::Rect& face, LoadedCascades& cascades)
{
    const cv::Rect lower(face.x + face.width / 8, face.y + face.height / 2, face.width * 3 / 4, face.height / 2);
    double scale = 1;
    const cv::Mat patch = patchAt(grey, lower, 160, scale);
    std::vector<cv::Rect> smiles;
    std::vector<int> neighbours;
    cascades.smile.detectMultiScale(patch, smiles, neighbours, 1.1, 1, 0, cv::Size(40, 20));
    int strongest = 0;
    for (int n : neighbours) {
        strongest = std::max(strongest, n);
    }
    return 1.0 - std::exp(-strongest / 25.0);
}

} // namespace

bool orvel_portrait_cascades_load(const QString& dataFolder)
{
    return cascadesFor(dataFolder) != nullptr;
}

std::optional<QList<PortraitFace>> orvel_detect_portrait_faces(const QImage& image, const QString& dataFolder)
{
    LoadedCascades* cascades = cascadesFor(dataFolder);
    if (!cascades) {
        return std::nullopt;
    }
    QList<PortraitFace> found;
    if (image.width() < 24 || image.height() < 24) {
        return found;
    }
    const cv::Mat grey = matOf(image, cv::COLOR_BGRA2GRAY);
    const int longSide = std::max(grey.cols, grey.rows);
    const double down = longSide > detectionSide ? double(detectionSide) / longSide : 1.0;
    cv::Mat small;
    if (down < 1.0) {
        cv::resize(grey, small, cv::Size(), down, down, cv::INTER_AREA);
    } else {
        small = grey;
    }
    cv::Mat equalised;
    cv::equalizeHist(small, equalised);
    const int minSide = std::max(20, std::min(small.cols, small.rows) / 24);
    std::vector<cv::Rect> faces;
    cascades->face.detectMultiScale(equalised, faces, 1.1, 4, 0, cv::Size(minSide, minSide));
    if (faces.empty()) {
        cascades->faceFallback.detectMultiScale(equalised, faces, 1.1, 6, 0, cv::Size(minSide, minSide));
    }
    // Nested or overlapping boxes of one face: the larger stays.
    std::sort(faces.begin(), faces.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    std::vector<cv::Rect> kept;
    for (const cv::Rect& face : faces) {
        if (std::none_of(kept.begin(), kept.end(), [&](const cv::Rect& k) { return overlapShare(k, face) > 0.4; })) {
            kept.push_back(face);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.x < b.x; });
    for (const cv::Rect& box : kept) {
        const cv::Rect full(int(std::floor(box.x / down)), int(std::floor(box.y / down)),
                            int(std::lround(box.width / down)), int(std::lround(box.height / down)));
        PortraitFace face;
        face.left = full.x;
        face.top = full.y;
        face.right = std::min<double>(full.x + full.width, image.width());
        face.bottom = std::min<double>(full.y + full.height, image.height());
        findEyes(grey, full, *cascades, face);
        face.chinY = std::min(chinEdge(grey, face), double(image.height()));
        face.smiling = smileProbability(grey, full, *cascades);
        found.append(face);
    }
    return found;
}

void orvel_segment_person(const QImage& small, const QList<PortraitFace>& faces, double k, PersonMask& mask)
{
    const int mw = mask.maskWidth;
    const int mh = mask.maskHeight;
    const cv::Mat bgr = matOf(small, cv::COLOR_BGRA2BGR);

    // The prior: likely background everywhere; a head ellipse and a widening
    // body under each face likely person; the face's core surely person;
    // the sky above the heads and the far sides surely background.
    cv::Mat seeds(mh, mw, CV_8UC1, cv::Scalar(cv::GC_PR_BGD));
    cv::Mat prior(mh, mw, CV_8UC1, cv::Scalar(0));
    for (const PortraitFace& face : faces) {
        const double fw = (face.right - face.left) * k;
        const double fh = (face.bottom - face.top) * k;
        const double cx = (face.left + face.right) / 2 * k;
        const double top = face.top * k;
        const double bottom = face.bottom * k;
        // The cascade's box is tight (brows to mouth): the hair reaches about
        // a box height above it, the shoulders two and a half box widths to
        // each side.
        cv::ellipse(prior, cv::Point(int(cx), int(top + 0.25 * fh)), cv::Size(int(0.95 * fw), int(1.3 * fh)), 0, 0, 360,
                    cv::Scalar(255), cv::FILLED);
        const std::vector<cv::Point> body{{int(cx - 0.6 * fw), int(bottom + 0.2 * fh)},
                                          {int(cx + 0.6 * fw), int(bottom + 0.2 * fh)},
                                          {int(cx + 1.2 * fw), int(bottom + 0.7 * fh)},
                                          {int(cx + 2.6 * fw), int(bottom + 1.5 * fh)},
                                          {int(cx + 3.0 * fw), mh},
                                          {int(cx - 3.0 * fw), mh},
                                          {int(cx - 2.6 * fw), int(bottom + 1.5 * fh)},
                                          {int(cx - 1.2 * fw), int(bottom + 0.7 * fh)}};
        cv::fillPoly(prior, std::vector<std::vector<cv::Point>>{body}, cv::Scalar(255));
    }
    seeds.setTo(cv::GC_PR_FGD, prior);
    // Far from every prior: surely background.
    cv::Mat near;
    const int reach = std::max(3, int(std::lround(std::min(mw, mh) * 0.08)));
    cv::dilate(prior, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1)));
    seeds.setTo(cv::GC_BGD, near == 0);
    for (const PortraitFace& face : faces) {
        const double fw = (face.right - face.left) * k;
        const double fh = (face.bottom - face.top) * k;
        const cv::Rect core(int(face.left * k + 0.22 * fw), int(face.top * k + 0.2 * fh), std::max(int(0.56 * fw), 1),
                            std::max(int(0.7 * fh), 1));
        seeds(core & cv::Rect(0, 0, mw, mh)).setTo(cv::GC_FGD);
    }
    cv::Mat background;
    cv::Mat foreground;
    // GrabCut's colour models start from the thread's random state: the same
    // photo gives the same mask whatever ran on this thread before.
    cv::theRNG().state = 0x1234ABCDull;
    try {
        cv::grabCut(bgr, seeds, cv::Rect(), background, foreground, 4, cv::GC_INIT_WITH_MASK);
    } catch (const cv::Exception&) {
        // A prior GrabCut cannot model (one colour only): the prior is the mask.
        seeds.setTo(cv::GC_PR_BGD);
        seeds.setTo(cv::GC_PR_FGD, prior);
    }
    cv::Mat person = (seeds == cv::GC_FGD) | (seeds == cv::GC_PR_FGD);
    // Keep the parts joined to a face; stray islands of background go.
    cv::morphologyEx(person, person, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    cv::Mat labels;
    cv::connectedComponents(person, labels, 8, CV_32S);
    cv::Mat joined(mh, mw, CV_8UC1, cv::Scalar(0));
    for (const PortraitFace& face : faces) {
        const int x = std::clamp(int((face.left + face.right) / 2 * k), 0, mw - 1);
        const int y = std::clamp(int((face.top + face.bottom) / 2 * k), 0, mh - 1);
        const int label = labels.at<int>(y, x);
        if (label > 0) {
            joined.setTo(255, labels == label);
        }
    }
    // Holes inside the person (a dark shirt button, the eyes) are filled.
    cv::morphologyEx(joined, joined, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    // A soft edge about two mask cells wide.
    cv::Mat soft;
    cv::GaussianBlur(joined, soft, cv::Size(5, 5), 1.2);
    for (int y = 0; y < mh; ++y) {
        std::copy_n(soft.ptr<uchar>(y), mw, reinterpret_cast<uchar*>(mask.confidence.data()) + qsizetype(y) * mw);
    }
}

} // namespace orvel
