/*
 * Checks how a list model groups items into sections and how two models are compared into a set of
 * changes. The table of diff cases writes both models as short strings: model() parses each into
 * items, ListModel::diff compares the two, and paths() and changes() turn the result back into
 * strings that can stand next to the input. Deleted paths count in the old model, inserted paths
 * in the new one, and modified or moved entries give both. The tests share no state and can run in
 * any order.
 */
#include "kit/ui/ListModel.h"

#include <QTest>

using namespace kit;

namespace {

/// A cell model that shows one text.
struct TextModel : ListCellModel {
    explicit TextModel(QString text) : text(std::move(text)) {}
    // The pointer cast yields null for a cell model of another type, so such a pair is unequal and
    // nothing is thrown. Texts are compared with case, which lets "b" against "B" stand for a
    // modified item.
    bool isEqual(const ListCellModel& other) const override {
        const auto* model = dynamic_cast<const TextModel*>(&other);
        return model && model->text == text;
    }
    QString text;
};

/// Items from "id=text" words; "section/id=text" puts the item in a named section.
ListModel model(const QString& spec) {
    // Each call makes new TextModel objects, so two models built from the same words are unchanged
    // only because isEqual compares texts. Words end at a space, so no section or text can contain
    // one.
    QList<ListItem> items;
    for (const QString& word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString rest = word;
        QString section;
        // Only the first slash splits: "x/2=b" gives section "x" and leaves "2=b". Without a slash
        // the section keeps its default and the item joins the unnamed section.
        if (const int slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
            section = rest.left(slash);
            rest = rest.mid(slash + 1);
        }
        const QStringList parts = rest.split(QLatin1Char('='));
        // value(1) gives an empty text for a word without "=", where parts[1] would be out of
        // range. An id that is not a number becomes 0, so two such words would be duplicates.
        items.append({parts[0].toInt(), section, QStringLiteral("Cell"),
                      std::make_shared<TextModel>(parts.value(1))});
    }
    return ListModel(items);
}

// An empty list gives an empty string, so "" in a table column means that no change of that kind
// is expected.
QString paths(const QList<IndexPath>& list) {
    QStringList words;
    for (const IndexPath& path : list)
        words.append(QStringLiteral("%1.%2").arg(path.section).arg(path.row));
    return words.join(QLatin1Char(' '));
}

// "0.1>0.2" reads as old section 0, row 1 to new section 0, row 2. Both ends are written even if
// they agree, as in "0.1>0.1" for an item modified in place.
QString changes(const QList<ListDiff::Change>& list) {
    QStringList words;
    for (const auto& change : list)
        words.append(QStringLiteral("%1.%2>%3.%4")
                         .arg(change.from.section)
                         .arg(change.from.row)
                         .arg(change.to.section)
                         .arg(change.to.row));
    return words.join(QLatin1Char(' '));
}

} // namespace

class ListModelTest : public QObject {
    Q_OBJECT
private slots:
    // Items of one section need not be adjacent: 1 and 3 become rows 0 and 1 of "b" although 2
    // stands between them in the input.
    void sectionsFollowTheFirstOccurrenceOfTheirNames() {
        const ListModel list = model(QStringLiteral("b/1=x a/2=y b/3=z 4=w"));
        QCOMPARE(list.numberOfSections(), 3);
        QCOMPARE(list.sectionName(0), QStringLiteral("b"));
        QCOMPARE(list.numberOfRows(0), 2);
        QCOMPARE(list.item({0, 1}).identifier.toInt(), 3);
        QCOMPARE(list.sectionName(1), QStringLiteral("a"));
        QCOMPARE(list.sectionName(2), QString());
        // Questions beyond the end have defined answers: with sections 0 to 2, section 3 has no
        // rows; an unknown identifier has no path; row 2 is not contained in a section with rows 0
        // and 1.
        QCOMPARE(list.numberOfRows(3), 0);
        QCOMPARE(list.indexPath(4), std::optional<IndexPath>(IndexPath{2, 0}));
        QVERIFY(!list.indexPath(5));
        QVERIFY(!list.contains({0, 2}));
    }

    void identifiersOfEveryNumberTypeMatchByValue() {
        // A tile identifier is an unsigned 64-bit hash; the same number in another type is
        // the same item, a text of its digits is not.
        const quint64 hash = 18446744073709551557ULL;
        // Read as a signed 64-bit number this hash would be -59, so the key must keep the full
        // unsigned range.
        const ListModel a(
            QList<ListItem>{{QVariant::fromValue(hash), {}, QStringLiteral("Cell"), nullptr}});
        const ListModel b(QList<ListItem>{{QVariant::fromValue(hash), {}, {}, nullptr}});
        QVERIFY(!ListModel::diff(a, b).hasChanges());
        QCOMPARE(listIdentifierKey(QVariant(3)), listIdentifierKey(QVariant(3u)));
        QCOMPARE(listIdentifierKey(QVariant(3)), listIdentifierKey(QVariant(qint64(3))));
        QVERIFY(listIdentifierKey(QVariant(3)) != listIdentifierKey(QVariant(QStringLiteral("3"))));
    }

    // QTest pairs this slot with diff() by its name and runs it first. The values of a row follow
    // the order of these columns, so a new column needs a value in every row. Rows that expect
    // reloadAll leave the four path columns empty.
    void diff_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("modified");
        QTest::addColumn<QString>("moved");
        QTest::addColumn<bool>("reloadAll");
        QTest::addColumn<bool>("hasChanges");

        QTest::newRow("both empty") << ""
                                    << ""
                                    << ""
                                    << ""
                                    << ""
                                    << "" << false << false;
        QTest::newRow("unchanged") << "1=a 2=b 3=c"
                                   << "1=a 2=b 3=c"
                                   << ""
                                   << ""
                                   << ""
                                   << "" << false << false;
        QTest::newRow("from empty reloads") << ""
                                            << "1=a 2=b"
                                            << ""
                                            << ""
                                            << ""
                                            << "" << true << true;
        QTest::newRow("to empty reloads") << "1=a"
                                          << ""
                                          << ""
                                          << ""
                                          << ""
                                          << "" << true << true;
        QTest::newRow("insert at the front") << "2=b 3=c"
                                             << "1=a 2=b 3=c"
                                             << ""
                                             << "0.0"
                                             << ""
                                             << "" << false << true;
        QTest::newRow("delete in the middle") << "1=a 2=b 3=c"
                                              << "1=a 3=c"
                                              << "0.1"
                                              << ""
                                              << ""
                                              << "" << false << true;
        QTest::newRow("modify") << "1=a 2=b 3=c"
                                << "1=a 2=B 3=c"
                                << ""
                                << ""
                                << "0.1>0.1"
                                << "" << false << true;
        // Item 2 goes from row 1 to row 2 only because 0 is inserted above it. Its order relative
        // to 1 is kept, so it is modified but not moved.
        QTest::newRow("modify shifted by an insert") << "1=a 2=b"
                                                     << "0=z 1=a 2=B"
                                                     << ""
                                                     << "0.0"
                                                     << "0.1>0.2"
                                                     << "" << false << true;
        QTest::newRow("move last to front") << "1=a 2=b 3=c 4=d"
                                            << "4=d 1=a 2=b 3=c"
                                            << ""
                                            << ""
                                            << ""
                                            << "0.3>0.0" << false << true;
        // Either item could stay, as both choices leave a run of one. The expected value fixes the
        // choice: 1 stays and 2 moves.
        QTest::newRow("swap two") << "1=a 2=b"
                                  << "2=b 1=a"
                                  << ""
                                  << ""
                                  << ""
                                  << "0.1>0.0" << false << true;
        // A move says nothing about new content, so item 3 has to be in both lists, with the same
        // pair of paths.
        QTest::newRow("moved and modified") << "1=a 2=b 3=c"
                                            << "3=C 1=a 2=b"
                                            << ""
                                            << ""
                                            << "0.2>0.0"
                                            << "0.2>0.0" << false << true;
        // Item 3 is deleted at old row 2, 6 is inserted at new row 0, and 4 is modified from old
        // row 1 to new row 2. Items 5, 2 and 1 keep their order and need no entry.
        QTest::newRow("sync adds, changes and archives") << "5=e 4=d 3=c 2=b 1=a"
                                                         << "6=f 5=e 4=D 2=b 1=a"
                                                         << "0.2"
                                                         << "0.0"
                                                         << "0.1>0.2"
                                                         << "" << false << true;
        // The text "b" is the same on both sides, yet 2 and 7 are not paired: the identifier
        // decides, not an equal cell model.
        QTest::newRow("an identity that changes is deleted and inserted") << "1=a 2=b"
                                                                          << "1=a 7=b"
                                                                          << "0.1"
                                                                          << "0.1"
                                                                          << ""
                                                                          << "" << false << true;
        QTest::newRow("duplicate in the new model reloads") << "1=a 2=b"
                                                            << "1=a 1=b"
                                                            << ""
                                                            << ""
                                                            << ""
                                                            << "" << true << true;
        QTest::newRow("duplicate in the old model reloads") << "1=a 1=b"
                                                            << "1=a 2=b"
                                                            << ""
                                                            << ""
                                                            << ""
                                                            << "" << true << true;
        // Both sections exist on both sides, so no reload is needed. Item 2 crosses over as one
        // move, and 3 slides from 1.0 to 1.1 without an entry.
        QTest::newRow("an item changes section") << "x/1=a x/2=b y/3=c"
                                                 << "x/1=a y/2=b y/3=c"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "0.1>1.0" << false << true;
        QTest::newRow("a new section reloads") << "x/1=a"
                                               << "x/1=a y/2=b"
                                               << ""
                                               << ""
                                               << ""
                                               << "" << true << true;
    }
    // QTEST compares with the named column of the current row and leaves the function at the first
    // mismatch, so a wrong earlier list hides the results of the later ones.
    void diff() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        const ListDiff result = ListModel::diff(model(from), model(to));
        QTEST(paths(result.deleted), "deleted");
        QTEST(paths(result.inserted), "inserted");
        QTEST(changes(result.modified), "modified");
        QTEST(changes(result.moved), "moved");
        QTEST(result.reloadAll, "reloadAll");
        QTEST(result.hasChanges(), "hasChanges");
    }

    // Section b is deleted at old index 1, d is inserted at new index 2, and c moves from 2 to 0
    // while a stays. Items 2 and 4, which go and come with their sections, are not listed as rows.
    void sectionChangesAreReported() {
        const ListDiff result = ListModel::diff(model(QStringLiteral("a/1=a b/2=b c/3=c")),
                                                model(QStringLiteral("c/3=c a/1=a d/4=d")));
        QVERIFY(result.reloadAll);
        QCOMPARE(result.deletedSections, QList<int>{1});
        QCOMPARE(result.insertedSections, QList<int>{2});
        QCOMPARE(result.movedSections, (QList<ListDiff::SectionMove>{{2, 0}}));
        QVERIFY(result.deleted.isEmpty() && result.inserted.isEmpty());
    }

    void modelsAreComparedByEqualityNotIdentity() {
        // Two separately made but equal models are no change; the same object is equal to
        // itself; a missing model differs from a present one.
        auto shared = std::make_shared<TextModel>(QStringLiteral("a"));
        const ListItem withShared{1, {}, QStringLiteral("Cell"), shared};
        const ListItem withCopy{
            1, {}, QStringLiteral("Cell"), std::make_shared<TextModel>(QStringLiteral("a"))};
        const ListItem without{1, {}, QStringLiteral("Cell"), nullptr};
        QVERIFY(withShared.hasEqualModel(withShared));
        QVERIFY(withShared.hasEqualModel(withCopy));
        // The unequal pair is asked from both sides, because the null model is once the argument's
        // and once the item's own.
        QVERIFY(!withShared.hasEqualModel(without));
        QVERIFY(!without.hasEqualModel(withShared));
        QVERIFY(without.hasEqualModel(without));
    }

    void largeReorderKeepsTheLongestRunInPlace() {
        // Reversing n items keeps one in place and moves the others.
        QStringList from, to;
        // Appending gives 0 to 49, prepending gives 49 to 0. No two items keep their relative
        // order, so the longest run is one item and 50 - 1 = 49 moves remain. Which item stays is
        // left open.
        for (int i = 0; i < 50; ++i) {
            from.append(QStringLiteral("%1=t").arg(i));
            to.prepend(QStringLiteral("%1=t").arg(i));
        }
        const ListDiff result =
            ListModel::diff(model(from.join(QLatin1Char(' '))), model(to.join(QLatin1Char(' '))));
        QCOMPARE(result.moved.size(), 49);
        QVERIFY(result.deleted.isEmpty() && result.inserted.isEmpty());
    }
};

// Nothing here makes a widget or a picture, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(ListModelTest)
#include "tst_listmodel.moc"
