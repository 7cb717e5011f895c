#include "decode/ui/PreviewPanel.h"

#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstring>

namespace {

constexpr int WaveColumns = 320;
constexpr int WaveChannelHeight = 60;

QImage PictureImage(const TPreviewPicture& picture) {
    QImage image(picture.Width, picture.Height, QImage::Format_RGB888);
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(image.scanLine(y), picture.Rgb.data() + static_cast<size_t>(y) * picture.Width * 3,
                    static_cast<size_t>(picture.Width) * 3);
    return image;
}

QImage WaveImage(const TPreviewWaveform& wave) {
    const int columns = wave.Low.empty() ? WaveColumns : static_cast<int>(wave.Low[0].size());
    QImage image(columns, WaveChannelHeight * std::max(wave.Channels, 1), QImage::Format_RGB32);
    image.fill(QColor(250, 250, 250));
    QPainter painter(&image);
    for (int ch = 0; ch < wave.Channels; ++ch) {
        const int top = ch * WaveChannelHeight;
        const int middle = top + WaveChannelHeight / 2;
        painter.setPen(QColor(200, 200, 200));
        painter.drawLine(0, middle, columns - 1, middle);
        painter.setPen(QColor(30, 90, 170));
        for (int x = 0; x < columns; ++x) {
            const float low = wave.Low[static_cast<size_t>(ch)][static_cast<size_t>(x)];
            const float high = wave.High[static_cast<size_t>(ch)][static_cast<size_t>(x)];
            if (low > high) continue;
            const int half = WaveChannelHeight / 2 - 1;
            painter.drawLine(x, middle - static_cast<int>(high * half), x, middle - static_cast<int>(low * half));
        }
    }
    return image;
}

} // namespace

TPreviewPanel::TPreviewPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PreviewPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    lbPicture = new QLabel(this);
    lbPicture->setObjectName(QStringLiteral("lbPicture"));
    lbPicture->setAlignment(Qt::AlignCenter);
    lbPicture->setMinimumSize(160, 120);
    lbPicture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    lbCaption = new QLabel(this);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    lbCaption->setWordWrap(true);
    layout->addWidget(lbPicture, 1);
    layout->addWidget(lbCaption);
    FWorker = std::thread([this] { Work(); });
}

TPreviewPanel::~TPreviewPanel() {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FQuit = true;
    }
    FWake.notify_all();
    FWorker.join();
}

void TPreviewPanel::Open(const std::string& fileName, std::vector<TDecodeStream> streams) {
    auto preview = std::make_unique<TFramePreview>(fileName, std::move(streams));
    std::unique_lock<std::mutex> hold(FLock);
    ++FNewest; // a decoding under way ends at once
    FWake.wait(hold, [this] { return !FWorking; });
    FPreview = std::move(preview);
    FPending = {};
    FAnswered = ++FNewest;
    hold.unlock();
    Answer(FNewest, {}, {});
}

void TPreviewPanel::Close() {
    std::unique_ptr<TFramePreview> old;
    {
        std::unique_lock<std::mutex> hold(FLock);
        FNewest++;
        FPending = {};
        FWake.wait(hold, [this] { return !FWorking; });
        old = std::move(FPreview);
        FAnswered = FNewest;
    }
    Answer(FNewest, {}, {});
}

void TPreviewPanel::ShowChunk(int64_t offset) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        FPending = {++FNewest, offset};
    }
    FWake.notify_all();
}

bool TPreviewPanel::IsBusy() const {
    std::lock_guard<std::mutex> hold(FLock);
    return FWorking || FPending.Offset >= 0 || FAnswered != FNewest;
}

void TPreviewPanel::Work() {
    std::unique_lock<std::mutex> hold(FLock);
    for (;;) {
        FWake.wait(hold, [this] { return FQuit || FPending.Offset >= 0; });
        if (FQuit) return;
        const TRequest request = FPending;
        FPending = {};
        FWorking = true;
        TFramePreview* preview = FPreview.get();
        hold.unlock();
        QImage image;
        QString caption;
        int stream = 0;
        int64_t chunk = 0;
        if (preview && preview->FindChunk(request.Offset, stream, chunk)) {
            const TDecodeStream& s = preview->Streams()[static_cast<size_t>(stream)];
            if (s.IsVideo()) {
                // A newer request ends the decoding of a long run of frames half way.
                const TPreviewPicture picture = preview->Picture(stream, chunk, [this, &request] {
                    std::lock_guard<std::mutex> check(FLock);
                    return FNewest != request.Number;
                });
                if (picture.Error.empty()) image = PictureImage(picture);
                caption =
                    QStringLiteral("Stream %1, frame %2 at %3 s").arg(stream).arg(chunk).arg(picture.Time, 0, 'f', 3);
                caption += picture.Error.empty() ? QStringLiteral(", %1 picture, %2 x %3")
                                                       .arg(QLatin1Char(picture.PictureType))
                                                       .arg(picture.Width)
                                                       .arg(picture.Height)
                                                 : QStringLiteral(": ") + QString::fromUtf8(picture.Error.c_str());
            } else if (s.IsAudio()) {
                const TPreviewWaveform wave = preview->Waveform(stream, chunk, WaveColumns);
                if (wave.Error.empty()) image = WaveImage(wave);
                caption = QStringLiteral("Stream %1, audio block %2 at %3 s")
                              .arg(stream)
                              .arg(chunk)
                              .arg(wave.Time, 0, 'f', 3);
                caption += wave.Error.empty() ? QStringLiteral(", %1 samples, %2 channel(s), %3 Hz")
                                                    .arg(wave.Samples)
                                                    .arg(wave.Channels)
                                                    .arg(wave.SampleRate)
                                              : QStringLiteral(": ") + QString::fromUtf8(wave.Error.c_str());
            }
        }
        QMetaObject::invokeMethod(this,
                                  [this, number = request.Number, image, caption] { Answer(number, image, caption); });
        hold.lock();
        FWorking = false;
        FWake.notify_all();
    }
}

void TPreviewPanel::Answer(uint64_t number, QImage image, QString caption) {
    {
        std::lock_guard<std::mutex> hold(FLock);
        if (number != FNewest) return; // a newer request is on its way
        FAnswered = number;
    }
    FImage = std::move(image);
    lbCaption->setText(caption);
    Rescale();
}

void TPreviewPanel::Rescale() {
    if (FImage.isNull()) {
        lbPicture->clear();
        return;
    }
    lbPicture->setPixmap(
        QPixmap::fromImage(FImage).scaled(lbPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TPreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Rescale();
}
