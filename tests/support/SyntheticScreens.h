/*
 * Paints each 1920 × 1080 screen through one QPainter and sends all its text through paint(),
 * which draws a string and notes it in the screen's lines, so the picture and the expected text
 * stay in step. Filler words come from prose() on a generator with a fixed seed, so the order of
 * the calls decides which words appear where. characterScore() later takes such a list and the
 * recognised text, strips white space from both and has editsToBestStretch() price every painted
 * item against every read line. Fonts and text painting need a QGuiApplication to exist first.
 */
#pragma once

// Three 1080p screenshots painted with known text (a code editor, a web page, a dialog), for the text
// recognition tests and benchmarks, and a character score of what was read against what was painted.
// Header-only so that bench/ can use it without the test support library.

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace SyntheticScreens {

// A picture together with the text to score it against. The lines stand in paint order, not
// reading order: a line number and the code beside it are two entries.
struct Screen {
    QString name;
    QImage image;
    QStringList lines; // every painted text item, one per entry
};

// Registers each font file once and remembers its family name by path, since a QFont is chosen by
// family and not by file. A file that cannot be loaded gives an empty family list, so the name
// falls back to DejaVu Sans and Qt picks whatever matches; the glyphs may then differ between
// machines, and the mono font may lose its fixed width. Sizes are in pixels, which keeps the
// layout independent of the screen's DPI.
inline QFont font(const char* file, int pixelSize, bool bold = false) {
    const QString path = QStringLiteral("/usr/share/fonts/truetype/dejavu/") + QLatin1String(file);
    static QHash<QString, QString> families;
    if (!families.contains(path)) {
        const int id = QFontDatabase::addApplicationFont(path);
        families.insert(path, QFontDatabase::applicationFontFamilies(id).value(0, QStringLiteral("DejaVu Sans")));
    }
    QFont f(families.value(path));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Ordinary prose from a fixed vocabulary (seeded, so every run paints the same words).
inline QString prose(QRandomGenerator& rng, int characters) {
    // Words are picked by index, so adding, removing or moving one changes the filler text of the
    // web page and the dialog, and any score measured on them.
    static const QStringList words = {
        "the",      "invoice", "total",    "amount",  "window",  "settings", "download", "report",  "march",
        "status",   "network", "button",   "cancel",  "project", "meeting",  "agenda",   "review",  "release",
        "customer", "order",   "shipping", "address", "account", "balance",  "payment",  "service", "update",
        "version",  "folder",  "document", "preview", "export",  "capture",  "history",  "search",  "result",
        "2024",     "1,280",   "42",       "January", "Monday",  "Berlin",   "London",   "quickly", "before",
        "after",    "with",    "from",     "into",    "about",   "every",    "between",  "again",   "during"};
    QString text;
    // The length is a minimum, because words are never cut: asked for 38 characters, a text of 37
    // still gets a space and a word of up to 8 letters, which makes 46.
    while (text.size() < characters) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += words.at(rng.bounded(int(words.size())));
    }
    return text;
}

// Draws with the pen and font set at that moment; y is the baseline, not the top of the text. The
// painter must be working on s.image. Text drawn without this function would be missing from the
// expected lines, so reading it would earn nothing.
inline void paint(QPainter& p, Screen& s, int x, int y, const QString& text) {
    p.drawText(QPoint(x, y), text);
    s.lines << text;
}

inline Screen codeEditor() {
    Screen s{QStringLiteral("code editor"), QImage(1920, 1080, QImage::Format_RGB32), {}};
    s.image.fill(QColor(30, 30, 30));
    QPainter p(&s.image);
    p.fillRect(0, 0, 1920, 30, QColor(50, 50, 52));
    p.fillRect(0, 30, 300, 1050, QColor(37, 37, 38));
    p.setPen(QColor(220, 220, 220));
    p.setFont(font("DejaVuSans.ttf", 13));
    paint(p, s, 12, 20, QStringLiteral("main.cpp - invoice-service - Editor"));
    const QStringList files = {
        "CMakeLists.txt", "README.md", "src",   "InvoiceStore.cpp", "InvoiceStore.h", "PaymentQueue.cpp",
        "PaymentQueue.h", "main.cpp",  "tests", "store_test.cpp",   "queue_test.cpp", "fixtures.json"};
    int y = 62;
    for (const QString& f : files) {
        paint(p, s, 24, y, f);
        y += 24;
    }
    static const QStringList code = {
        "#include \"InvoiceStore.h\"",
        "#include <vector>",
        "",
        "namespace billing {",
        "",
        "// Totals every open invoice of one customer in cents.",
        "long totalOpenAmount(const InvoiceStore& store, int customer) {",
        "    long total = 0;",
        "    for (const Invoice& invoice : store.invoices(customer)) {",
        "        if (invoice.isPaid())",
        "            continue;",
        "        total += invoice.amountInCents();",
        "    }",
        "    return total;",
        "}",
        "",
        "bool shouldRemind(const Invoice& invoice, Date today) {",
        "    const int overdue = today.daysSince(invoice.dueDate());",
        "    return overdue > 14 && invoice.reminders() < 3;",
        "}",
        "",
        "void sendReminders(InvoiceStore& store, Mailer& mailer, Date today) {",
        "    for (Invoice& invoice : store.overdue(today)) {",
        "        if (!shouldRemind(invoice, today))",
        "            continue;",
        "        mailer.send(invoice.customerEmail(), reminderText(invoice));",
        "        invoice.countReminder();",
        "    }",
        "    store.save();",
        "}",
        "",
        "std::string reminderText(const Invoice& invoice) {",
        "    return \"Your invoice \" + invoice.number() + \" is overdue.\";",
        "}",
        "",
        "} // namespace billing",
        "",
        "int main(int argc, char** argv) {",
        "    InvoiceStore store(\"invoices.sqlite\");",
        "    Mailer mailer(argc > 1 ? argv[1] : \"localhost\");",
        "    sendReminders(store, mailer, Date::today());",
        "    return 0;",
        "}",
    };
    const QFont mono = font("DejaVuSansMono.ttf", 14);
    y = 58;
    // Baselines run 58, 81, 104 and so on while they stay below 1070, which leaves room for 44
    // lines. A longer listing is cut there, and what is cut is not recorded either.
    for (int i = 0; i < code.size() && y < 1070; ++i, y += 23) {
        p.setFont(mono);
        p.setPen(QColor(110, 118, 129));
        paint(p, s, 316, y, QString::number(i + 1));
        // An empty line keeps its painted number but adds no empty entry to the expected text.
        if (code.at(i).isEmpty())
            continue;
        // Only a line that starts with the slashes gets the comment colour; one with a comment
        // after code keeps the plain colour.
        p.setPen(code.at(i).trimmed().startsWith(QLatin1String("//")) ? QColor(106, 153, 85) : QColor(212, 212, 212));
        paint(p, s, 370, y, code.at(i));
    }
    return s;
}

inline Screen webPage() {
    Screen s{QStringLiteral("web page"), QImage(1920, 1080, QImage::Format_RGB32), {}};
    s.image.fill(Qt::white);
    QPainter p(&s.image);
    // One generator serves the body first and the side column after it, so a change in the number
    // or length of body lines also changes the headlines under "Most read".
    QRandomGenerator rng(11);
    p.fillRect(0, 0, 1920, 40, QColor(222, 225, 230));
    p.setPen(QColor(40, 40, 40));
    p.setFont(font("DejaVuSans.ttf", 13));
    paint(p, s, 120, 26, QStringLiteral("https://news.example.org/business/quarterly-report"));
    p.fillRect(0, 40, 1920, 56, QColor(24, 60, 110));
    p.setPen(Qt::white);
    p.setFont(font("DejaVuSans.ttf", 15, true));
    int x = 160;
    for (const char* item : {"Home", "World", "Business", "Technology", "Science", "Sports"}) {
        paint(p, s, x, 74, QString::fromLatin1(item));
        x += 150;
    }
    p.setPen(QColor(20, 20, 20));
    p.setFont(font("DejaVuSans.ttf", 30, true));
    paint(p, s, 160, 160, QStringLiteral("Quarterly report shows steady growth in shipping"));
    p.setFont(font("DejaVuSans.ttf", 13));
    p.setPen(QColor(110, 110, 110));
    paint(p, s, 160, 192, QStringLiteral("Published Monday 4 March 2024 by the business desk"));
    p.setFont(font("DejaVuSans.ttf", 15));
    p.setPen(QColor(30, 30, 30));
    int y = 240;
    // Each paragraph takes 6 × 26 + 22 = 178 pixels, so they start at 240, 418, 596, 774 and 952.
    // The limit of 1040 ends the last one after four lines, at 1030.
    for (int para = 0; para < 5; ++para) {
        for (int line = 0; line < 6 && y < 1040; ++line, y += 26)
            paint(p, s, 160, y, prose(rng, 100));
        y += 22;
    }
    p.setPen(QColor(24, 60, 110));
    p.setFont(font("DejaVuSans.ttf", 16, true));
    paint(p, s, 1400, 160, QStringLiteral("Most read"));
    p.setFont(font("DejaVuSans.ttf", 14));
    y = 200;
    for (int i = 0; i < 14; ++i, y += 50)
        paint(p, s, 1400, y, prose(rng, 38));
    return s;
}

inline Screen dialog() {
    Screen s{QStringLiteral("dialog"), QImage(1920, 1080, QImage::Format_RGB32), {}};
    s.image.fill(QColor(70, 90, 120));
    QPainter p(&s.image);
    QRandomGenerator rng(5);
    // A document window behind the dialog, dimmed.
    p.fillRect(200, 100, 1520, 880, QColor(236, 236, 236));
    p.setFont(font("DejaVuSans.ttf", 14));
    p.setPen(QColor(90, 90, 90));
    int y = 150;
    // The last baseline is 150 + 7 × 28 = 346, above the dialog's top at 390. Lines further down
    // could be painted over by the dialog and still be expected from the reader.
    for (int i = 0; i < 8; ++i, y += 28)
        paint(p, s, 240, y, prose(rng, 60));
    // The dialog.
    const QRect box(610, 390, 700, 300);
    p.fillRect(box, QColor(250, 250, 250));
    p.setPen(QColor(160, 160, 160));
    // A one pixel outline reaches one pixel beyond the rectangle's width and height, so both
    // shrink by one to keep the border on the filled box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.fillRect(box.x(), box.y(), box.width(), 36, QColor(228, 228, 228));
    p.setPen(QColor(30, 30, 30));
    p.setFont(font("DejaVuSans.ttf", 14, true));
    paint(p, s, box.x() + 16, box.y() + 24, QStringLiteral("Save changes?"));
    p.setFont(font("DejaVuSans.ttf", 16, true));
    paint(p, s, box.x() + 30, box.y() + 82, QStringLiteral("Do you want to save the changes to Invoice 4821?"));
    p.setFont(font("DejaVuSans.ttf", 14));
    paint(p, s, box.x() + 30, box.y() + 116, QStringLiteral("Your changes will be lost if you close without saving."));
    paint(p, s, box.x() + 30, box.y() + 142, QStringLiteral("The document was last saved 12 minutes ago."));
    p.drawRect(box.x() + 30, box.y() + 172, 14, 14);
    paint(p, s, box.x() + 54, box.y() + 185, QStringLiteral("Always save before closing"));
    const struct {
        int x;
        const char* label;
    } buttons[] = {{box.x() + 30, "Don't Save"}, {box.x() + 420, "Cancel"}, {box.x() + 560, "Save"}};
    for (const auto& b : buttons) {
        p.setPen(QColor(150, 150, 150));
        // Set after the checkbox, which therefore stays a bare outline. Text takes its colour from
        // the pen alone, hence the second pen for the label.
        p.setBrush(QColor(240, 240, 240));
        p.drawRoundedRect(b.x, box.y() + 236, 120, 34, 6, 6);
        p.setPen(QColor(20, 20, 20));
        paint(p, s, b.x + 18, box.y() + 258, QString::fromLatin1(b.label));
    }
    return s;
}

// Paints all three afresh on every call, so a caller that loops does better to keep the list.
inline QList<Screen> all() {
    return {codeEditor(), webPage(), dialog()};
}

// Drops tabs and no-break spaces as well as plain ones, so words that were split or joined in
// reading cost no edits.
inline QString withoutSpaces(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// Edits that turn `needle` into the best-matching stretch of `text` (approximate substring match).
inline int editsToBestStretch(const QString& needle, const QString& text) {
    // A row holds, for each end position in text, the fewest edits for the needle's first i
    // characters. Row zero is all zeros so that a match may begin anywhere for free.
    std::vector<int> previous(size_t(text.size()) + 1, 0), current(previous.size());
    for (qsizetype i = 1; i <= needle.size(); ++i) {
        // With no text to match, all i characters are missing. This also caps the result at the
        // needle's length, which is what an empty text gives.
        current[0] = int(i);
        for (qsizetype j = 1; j <= text.size(); ++j) {
            const int substitute = previous[size_t(j) - 1] + (needle.at(i - 1) != text.at(j - 1));
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j) - 1] + 1, substitute});
        }
        std::swap(previous, current);
    }
    // The swap left the last row in previous, and its minimum lets the match end anywhere. For
    // "cat" in "xcutx" that row is 3 3 2 2 1 2, so the answer is 1, for the stretch "cut".
    return *std::min_element(previous.begin(), previous.end());
}

// The share of the painted characters that were read right: every painted text item is matched to
// the stretch of a read line that needs the fewest edits, white space aside. Blind to reading order
// and to how items were grouped into lines, which differ between layouts of the same page; extra
// text that was read is not counted against it.
inline double characterScore(const QStringList& painted, const QString& read) {
    QStringList readLines;
    for (const QString& line : read.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        readLines << withoutSpaces(line);
    qint64 total = 0, wrong = 0;
    for (const QString& item : painted) {
        const QString expected = withoutSpaces(item);
        // Starts with every character wrong, which stands if nothing was read. Read lines are not
        // used up, so several items read as one line each find their stretch in it. An item broken
        // over two lines is matched to one only: "Save changes?" read as "Save" and "changes?"
        // costs 4.
        int best = int(expected.size());
        for (const QString& line : readLines)
            best = std::min(best, editsToBestStretch(expected, line));
        total += expected.size();
        wrong += best;
    }
    // Items weigh by their length: "Save" read right and "Cancel" read as "Cance1" give 1 − 1/10 =
    // 0.9. An item never costs more than its length, so the score stays between 0 and 1; with
    // nothing painted it is 1.
    return total ? 1.0 - double(wrong) / double(total) : 1.0;
}

} // namespace SyntheticScreens
