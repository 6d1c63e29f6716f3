// Renders the web viewer's icons from the program's wide logo (ui/qml/Quillmarsh/Main/icons/logo.svg):
//
//     web-icons LOGO.svg OUT-FOLDER
//
// writes OUT-FOLDER/logo.png (the whole logo, 1920×337), favicon.png (the logo's bars alone, centred on a
// transparent 256×256 square) and favicon.ico (that PNG stored byte for byte as the 256×256 image, then
// 48×48, 32×32 and 16×16 of the middle bars as 32-bit bitmaps with their 1-bit masks). All images are 8-bit
// RGBA. Run by hand when the logo changes; the outputs are committed, so a build needs neither Qt's SVG
// renderer for them nor this tool.
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLogoWidth = 1920;
constexpr int kLogoHeight = 337;
constexpr int kFaviconSize = 256;
// The logo's fifteen bars span x 20..516 and y 18.5..318.5 of its view box: a square around them, a little
// wider, for the large icon. In 48 pixels or less those bars would be thinner than two pixels and blur, so
// the small icons show the nine whole bars of the middle (x 88..380) in a square of their height.
const QRectF kBarsBox(8.0, 168.5 - 260.0, 520.0, 520.0);
const QRectF kMiddleBarsBox(79.0, 13.5, 310.0, 310.0);

QImage render(QSvgRenderer& svg, int width, int height, const QRectF& view_box)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    svg.setViewBox(view_box);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

QByteArray png_bytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void put16(QByteArray& out, std::uint16_t value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void put32(QByteArray& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.append(char((value >> shift) & 0xff));
    }
}

// An icon file's bitmap: BITMAPINFOHEADER (height doubled for the mask), BGRA rows bottom-up, then the
// AND mask, one bit a pixel (set where the pixel is fully transparent), rows padded to 4 bytes.
QByteArray dib_bytes(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    const int mask_row = ((width + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // BI_RGB
    put32(out, std::uint32_t(width * height * 4 + mask_row * height));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.append(char(qBlue(line[x])));
            out.append(char(qGreen(line[x])));
            out.append(char(qRed(line[x])));
            out.append(char(qAlpha(line[x])));
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray row(mask_row, '\0');
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) == 0) {
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(row);
    }
    return out;
}

struct IconImage
{
    int size = 0;
    QByteArray bytes;
};

// ICONDIR, one ICONDIRENTRY per image (a size of 256 is written as 0), then the images in that order.
QByteArray ico_bytes(const std::vector<IconImage>& images)
{
    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, std::uint16_t(images.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * images.size());
    for (const IconImage& image : images) {
        const char side = char(image.size >= 256 ? 0 : image.size);
        out.append(side);
        out.append(side);
        out.append('\0');
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, std::uint32_t(image.bytes.size()));
        put32(out, offset);
        offset += std::uint32_t(image.bytes.size());
    }
    for (const IconImage& image : images) {
        out.append(image.bytes);
    }
    return out;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "web-icons: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    std::printf("%s: %lld bytes\n", qPrintable(path), static_cast<long long>(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv); // the logo's wordmark is text: its font needs the GUI application
    if (argc != 3) {
        std::fprintf(stderr, "usage: web-icons LOGO.svg OUT-FOLDER\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "web-icons: cannot read %s as SVG\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QRectF whole = svg.viewBoxF();

    const QImage logo = render(svg, kLogoWidth, kLogoHeight, whole);
    std::vector<IconImage> icons;
    const QByteArray favicon = png_bytes(render(svg, kFaviconSize, kFaviconSize, kBarsBox));
    icons.push_back({kFaviconSize, favicon});
    for (int size : {48, 32, 16}) {
        icons.push_back({size, dib_bytes(render(svg, size, size, kMiddleBarsBox))});
    }
    const bool written = write_file(folder + "/logo.png", png_bytes(logo)) &&
                         write_file(folder + "/favicon.png", favicon) &&
                         write_file(folder + "/favicon.ico", ico_bytes(icons));
    return written ? 0 : 1;
}
