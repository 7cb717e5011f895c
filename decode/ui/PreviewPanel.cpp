/*
 * Shows the preview of one chunk. ShowChunk sends a request, sized to the pane, to a
 * TPreviewWorker. The worker's sink, on the worker thread, turns the answer into a QImage and a
 * caption and posts them to Answer, which keeps only the one whose number is still the worker's
 * newest. FAnswered compared with Newest tells whether a request is still unanswered: a
 * single-shot timer shows the busy label only when an answer takes longer than 150 ms, and IsBusy
 * reports it. The kept image is rescaled to the label on each answer and each resize, and a pane
 * grown past the fit the picture was made for asks for it again.
 */
#include "decode/ui/PreviewPanel.h"

#include <QLabel>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace {

constexpr int WaveColumns = 320;
constexpr int WaveChannelHeight = 60;
// An answer slower than this says that it is on its way; a quick one shows no flicker.
constexpr int BusyShownAfterMs = 150;

// QImage pads each scanline to a 4-byte boundary while Rgb rows are packed, so rows are copied one
// at a time. For example, width 101 gives 303-byte rows in scanlines of 304 bytes.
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
    lbBusy = new QLabel(QStringLiteral("Decoding..."), this);
    lbBusy->setObjectName(QStringLiteral("lbBusy"));
    lbBusy->hide();
    FBusyTimer = new QTimer(this);
    FBusyTimer->setSingleShot(true);
    FBusyTimer->setInterval(BusyShownAfterMs);
    // When the timer fires, the label is shown only if the newest request still has no answer.
    connect(FBusyTimer, &QTimer::timeout, this, [this] { lbBusy->setVisible(FAnswered != FWorker->Newest()); });
    layout->addWidget(lbPicture, 1);
    layout->addWidget(lbCaption);
    layout->addWidget(lbBusy);
    // The sink runs on the worker thread, so it builds only a QImage and a QString, not pixmaps.
    // It posts them with this as the context, so Answer runs on the GUI thread.
    FWorker = std::make_unique<TPreviewWorker>([this](TPreviewAnswer answer) {
        QImage image;
        QString caption;
        if (answer.Video) {
            const TPreviewPicture& picture = answer.Picture;
            // An error leaves the image null, which clears the picture, and the caption carries
            // the error text.
            if (picture.Error.empty()) image = PictureImage(picture);
            caption = QStringLiteral("Stream %1, frame %2 at %3 s")
                          .arg(answer.Stream)
                          .arg(answer.Chunk)
                          .arg(picture.Time, 0, 'f', 3);
            caption += picture.Error.empty() ? QStringLiteral(", %1 picture, %2 x %3")
                                                   .arg(QLatin1Char(picture.PictureType))
                                                   .arg(picture.FrameWidth)
                                                   .arg(picture.FrameHeight)
                                             : QStringLiteral(": ") + QString::fromUtf8(picture.Error.c_str());
        } else if (answer.Audio) {
            const TPreviewWaveform& wave = answer.Waveform;
            if (wave.Error.empty()) image = WaveImage(wave);
            caption = QStringLiteral("Stream %1, audio block %2 at %3 s")
                          .arg(answer.Stream)
                          .arg(answer.Chunk)
                          .arg(wave.Time, 0, 'f', 3);
            caption += wave.Error.empty() ? QStringLiteral(", %1 samples, %2 channel(s), %3 Hz")
                                                .arg(wave.Samples)
                                                .arg(wave.Channels)
                                                .arg(wave.SampleRate)
                                          : QStringLiteral(": ") + QString::fromUtf8(wave.Error.c_str());
        }
        QMetaObject::invokeMethod(this,
                                  [this, number = answer.Number, image, caption] { Answer(number, image, caption); });
    });
}

// The worker goes first: no answer is posted to the panel after this.
TPreviewPanel::~TPreviewPanel() { FWorker.reset(); }

// The worker's Open counts as a request, so taking its number as answered marks nothing
// outstanding. Clearing FOffset keeps resizeEvent from asking again for a chunk of the previous
// file. The empty Answer then clears the picture and caption.
void TPreviewPanel::Open(const std::string& fileName, std::vector<TDecodeStream> streams) {
    FWorker->Open(std::make_unique<TFramePreview>(fileName, std::move(streams)));
    FAnswered = FWorker->Newest();
    FOffset = -1;
    Answer(FAnswered, {}, {});
}

// The same as Open, with no file: later requests get answers with Stream -1.
void TPreviewPanel::Close() {
    FWorker->Open(nullptr);
    FAnswered = FWorker->Newest();
    FOffset = -1;
    Answer(FAnswered, {}, {});
}

// The pane's size, rounded up so that a small change of the layout keeps the pictures made ready.
TPreviewFit TPreviewPanel::Fit() const {
    // In device pixels; for example, a 300 x 200 label at ratio 1.5 is 450 x 300, which rounds up
    // to 512 x 384.
    const qreal ratio = devicePixelRatioF();
    const auto up = [](int v) { return (v + 127) / 128 * 128; };
    return {up(static_cast<int>(lbPicture->width() * ratio)), up(static_cast<int>(lbPicture->height() * ratio))};
}

// The fit is kept in FFit for resizeEvent to compare with. Restarting the timer counts the busy
// delay from the latest request.
void TPreviewPanel::ShowChunk(int64_t offset) {
    FOffset = offset;
    FFit = Fit();
    TPreviewRequest request;
    request.Offset = offset;
    request.Fit = FFit;
    request.WaveColumns = WaveColumns;
    (void)FWorker->Ask(request);
    FBusyTimer->start();
}

// Also busy while the newest answer has been posted but Answer has not yet run on this thread.
bool TPreviewPanel::IsBusy() const { return FWorker->IsBusy() || FAnswered != FWorker->Newest(); }

// Stopping the timer here keeps a late timeout from showing the busy label over the answer just
// shown.
void TPreviewPanel::Answer(uint64_t number, QImage image, QString caption) {
    if (number != FWorker->Newest()) return; // a newer request is on its way
    FAnswered = number;
    FBusyTimer->stop();
    lbBusy->hide();
    FImage = std::move(image);
    lbCaption->setText(caption);
    Rescale();
}

// FImage keeps the size it was decoded at, and each call scales a fresh pixmap from it to the
// label's current size, keeping its shape.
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
    // A pane grown past the box the picture was made for asks for it again, sharp at the new size.
    const TPreviewFit fit = Fit();
    // A shrinking pane never asks again, and because Fit rounds up to steps of 128, only growth
    // past the next step does. Nothing is asked while no picture is shown.
    if (FOffset >= 0 && !FImage.isNull() && (fit.Width > FFit.Width || fit.Height > FFit.Height)) ShowChunk(FOffset);
}
