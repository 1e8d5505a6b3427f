#include "app/document/clipboard.h"

#include "app/common/translation.h"
#include "core/document/bmp_stream.h"
#include "core/document/error.h"
#include "core/formats/file_io.h"
#include "core/formats/format_table.h"
#include "core/formats/load_picture.h"
#include "core/formats/output_formats.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <vector>

namespace velmora {

namespace {

constexpr char png_type[] = "image/png";
constexpr char bmp_type[] = "image/bmp";

QByteArray byte_array(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The picture this program copied. Another program that pastes it asks for a
// type, and only then is the picture encoded.
class tpicture_mime_data : public QMimeData {
public:
    explicit tpicture_mime_data(Tfbitmap picture) : picture_(std::move(picture)) { }

    const Tfbitmap& picture() const { return picture_; }

    QStringList formats() const override { return {png_type, bmp_type}; }
    bool hasFormat(const QString& type) const override { return formats().contains(type); }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        try {
            if (type == png_type)
                return byte_array(build_png_with_alpha(picture_));
            if (type == bmp_type)
                return byte_array(save_bmp(picture_, bmp_depth::bits32));
        } catch (const std::exception&) {
            // The asking program gets nothing rather than a broken picture.
        }
        return {};
    }

private:
    Tfbitmap picture_;
};

// How a foreign clipboard offers a picture: bytes of a picture type, or a
// picture file named in a file list.
struct tclipboard_source {
    QString type;      // the offered type whose bytes hold the picture, empty for a file
    QString file;      // the picture file, empty for bytes
    QString extension; // the format either is read by: ".png"
};

std::optional<tclipboard_source> foreign_source(const QMimeData& data)
{
    std::optional<tclipboard_source> found;
    for (const QString& type : data.formats()) {
        const std::string extension = readable_extension_of_mime(type.toStdString());
        if (extension.empty())
            continue;
        if (type == png_type)
            return tclipboard_source{type, {}, QString::fromStdString(extension)};
        if (!found)
            found = tclipboard_source{type, {}, QString::fromStdString(extension)};
    }
    if (found || !data.hasUrls())
        return found;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile())
            continue;
        const std::string extension = lower_extension(url.toLocalFile().toStdString());
        if (const tfile_format* format = find_file_format(extension); format && format->read_picture)
            return tclipboard_source{{}, url.toLocalFile(), QString::fromStdString(extension)};
    }
    return std::nullopt;
}

} // namespace

void write_clipboard_image(Tfbitmap picture)
{
    QGuiApplication::clipboard()->setMimeData(new tpicture_mime_data(std::move(picture)));
}

bool clipboard_has_picture()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && (dynamic_cast<const tpicture_mime_data*>(data) || foreign_source(*data));
}

namespace {

// The clipboard's picture, or none; throws velmora_error or std::bad_alloc
// when another program's picture cannot be decoded.
std::optional<Tfbitmap> clipboard_picture()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return std::nullopt;
    if (const auto* own = dynamic_cast<const tpicture_mime_data*>(data))
        return own->picture();
    const std::optional<tclipboard_source> source = foreign_source(*data);
    if (!source)
        return std::nullopt;
    const std::string extension = source->extension.toStdString();
    if (!source->file.isEmpty())
        return decode_picture(tfile_view(source->file.toStdString()).bytes(), extension);
    const QByteArray bytes = data->data(source->type);
    return decode_picture({reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())},
                          extension);
}

} // namespace

std::optional<Tfbitmap> read_clipboard_image(QWidget* parent)
{
    try {
        std::optional<Tfbitmap> picture = clipboard_picture();
        if (!picture || !picture->empty())
            return picture;
    } catch (const velmora_error&) {
    } catch (const std::bad_alloc&) {
    }
    // The catalogue has no text for this key: the key itself tells what failed.
    QMessageBox::warning(parent, catalogue_text("@ch_warning"), catalogue_text("@ch_error_while_paste"));
    return std::nullopt;
}

QSize clipboard_picture_size()
{
    if (const auto* own = dynamic_cast<const tpicture_mime_data*>(QGuiApplication::clipboard()->mimeData()))
        return {own->picture().width(), own->picture().height()};
    try {
        if (const std::optional<Tfbitmap> picture = clipboard_picture())
            return {picture->width(), picture->height()};
    } catch (const velmora_error&) {
    } catch (const std::bad_alloc&) {
    }
    return {};
}

} // namespace velmora
