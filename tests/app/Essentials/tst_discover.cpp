/*
 * Checks the Discover grid with Qt Test, from the summary store to the tiles on screen. A summary
 * in the shared EssentialsClassSummaryService becomes a cell model, the model's hash becomes the
 * list item's identifier, and the difference between two lists becomes a batch update of the grid.
 * Summaries reach the store through the sync against the environment's server, or a test saves
 * them itself after bindSync has put a fixed answer in place of the sync. Each test gets a new
 * environment, and showDiscover starts two syncs at once, so answers and services meant for them
 * must be set up before it. The last tests cover the account notices that raise an alert and sign
 * out.
 */
#include "App/AppRoot.h"
#include "App/AppStoryboards.h"
#include "Essentials/API/EssentialsClassAPI.h"
#include "Essentials/Model/EssentialsClassSummary.h"
#include "Essentials/Model/Playlist.h"
#include "Essentials/Model/Track.h"
#include "Essentials/Store/EssentialsClassSummaryService.h"
#include "Essentials/Sync/EssentialsSyncService.h"
#include "Essentials/View/Discover/EssentialsDiscoverCell.h"
#include "Essentials/View/Discover/EssentialsDiscoverCellModel.h"
#include "Essentials/View/Discover/EssentialsDiscoverCellSizeHelper.h"
#include "Essentials/View/Discover/EssentialsDiscoverController.h"
#include "Essentials/View/Discover/EssentialsDiscoverEmptyView.h"
#include "Essentials/View/Discover/EssentialsDiscoverSync.h"
#include "Launch/StandInViewController.h"
#include "Services/Account/AccountService.h"
#include "Services/Audio/AudioService.h"
#include "Views/Audio/AudioDock.h"
#include "Views/Login/AccountValidation.h"
#include "Views/Login/LoginController.h"

#include "kit/core/MainQueue.h"
#include "kit/core/NotificationCenter.h"
#include "kit/store/RecordStore.h"
#include "kit/ui/ActivityIndicatorView.h"
#include "kit/ui/Alert.h"
#include "kit/ui/Animation.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/QuiltLayout.h"
#include "kit/ui/RefreshControl.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/ViewAlpha.h"
#include "kit/ui/Window.h"

#include "support/AppTestEnvironment.h"
#include "support/AudioFixtures.h"
#include "support/TestPictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <memory>

using kit::IndexPath;

namespace {

// The cell identifier that listItemForModel is expected to give its items.
const QString Tile = QStringLiteral("EssentialsDiscoverCell");

// Without artwork the model's artworkURL stays unset instead of holding an empty URL. The hash of
// a bare tile depends on that, because an unset field counts as 0 there.
std::shared_ptr<EssentialsDiscoverCellModel> tileModel(const QString& identifier,
                                                       const QString& artwork = {}) {
    auto model = std::make_shared<EssentialsDiscoverCellModel>();
    model->identifier = identifier;
    if (!artwork.isEmpty())
        model->artworkURL = QUrl(artwork);
    return model;
}

/// A list of tiles from words "id" or "id=artwork".
kit::ListModel tiles(const QString& words) {
    QList<kit::ListItem> items;
    for (const QString& word : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('='));
        items.append(EssentialsDiscoverController::listItemForModel(tileModel(
            parts[0], parts.size() > 1 ? QStringLiteral("http://a/") + parts[1] : QString())));
    }
    return kit::ListModel(items);
}

// Drops the sections and sorts the rows, so that a test can compare them without depending on the
// order in which the diff lists its changes.
QList<int> rows(const QList<IndexPath>& paths) {
    QList<int> result;
    for (const auto& path : paths)
        result.append(path.row);
    std::sort(result.begin(), result.end());
    return result;
}

// Writes each move as "from>to", such as "2>0" for a tile that goes from row 2 to the top, and
// sorts the words so that the order in the diff does not matter.
QString movesText(const QList<kit::ListDiff::Change>& changes) {
    QStringList words;
    for (const auto& change : changes)
        words.append(QStringLiteral("%1>%2").arg(change.from.row).arg(change.to.row));
    words.sort();
    return words.join(QLatin1Char(' '));
}

/// A summary as the sync stores it.
std::shared_ptr<EssentialsClassSummary> summary(const QString& id, const QDateTime& released,
                                                const QString& artwork = {}) {
    // The release date also serves as the created and updated time, so two summaries that differ
    // in their date differ in all three. The other fields follow from the identifier or are fixed.
    auto record = std::make_shared<EssentialsClassSummary>();
    record->setIdentifier(id);
    record->setProgramIdentifier(QStringLiteral("501"));
    record->setServerCreatedAt(released);
    record->setServerUpdatedAt(released);
    record->setTitle(QStringLiteral("Class ") + id);
    record->setReleaseDate(released);
    record->setArtworkURL(artwork.isEmpty() ? QUrl() : QUrl(artwork));
    return record;
}

/// Waits until the demo catalogue is stored and the grid shows all of it (the sync's stages
/// run on its own queue, so a settled network does not yet mean a stored catalogue).
bool catalogueShown(EssentialsDiscoverController* discover) {
    // Returns false after 15 seconds instead of failing the test, so callers wrap it in QVERIFY.
    return QTest::qWaitFor(
        [discover] {
            // The count is read again at each poll because the sync may still be storing pages.
            // The lower bound keeps an empty store beside an empty grid, 0 == 0, from passing as a
            // finished catalogue.
            const auto count = EssentialsClassSummaryService::shared().summaries().size();
            return count > 6 && discover->collectionView()->numberOfItems(0) == count;
        },
        15000);
}

/// The app's forced sync, counted; the test's answer instead of it once the test binds one.
class CountingDiscoverSync : public EssentialsDiscoverSync {
public:
    using Answer = std::function<std::optional<kit::Promise<void>>()>;
    // Counter and answer are held by reference to the fixture's members. That is why bindSync
    // works at any time, also after this object was made, and why the fixture has to outlive it.
    CountingDiscoverSync(ServiceLink<EssentialsSyncService> sync, int& calls, const Answer& answer)
        : EssentialsDiscoverSync(std::move(sync)), m_calls(calls), m_answer(answer) {}
    // The call is counted before the answer is chosen, so a call answered with nullopt (no sync
    // started) counts too. With no answer bound, the app's own forced sync runs.
    std::optional<kit::Promise<void>> forcedSync() override {
        ++m_calls;
        return m_answer ? m_answer() : EssentialsDiscoverSync::forcedSync();
    }

private:
    int& m_calls;
    const Answer& m_answer;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration on one object, with init and
// cleanup around each of them and around each row of a _data slot. Members therefore keep their
// values from one test to the next unless init or cleanup resets them.
class TestDiscover : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blockSizes_data();
    void blockSizes();
    void tileModelIdentity();
    void diffOfTiles_data();
    void diffOfTiles();

    void gridAfterSyncOfTheDemoCatalogue();
    void laterChangesAnimateExactlyThoseTiles();
    void identifierCollisionReloadsTheGrid();
    void largeCatalogueFollowsTheStoreTileByTile();
    void emptyViewUntilSummariesAreStored();
    void emptyViewFollowsTheLastFade();
    void pullToRefreshAndEmptyViewStartOneSyncEach();
    void failedSyncKeepsTheGrid();
    void barItemsFollowTheAccount();
    void tilesOpenTheClassDetailAndHighlight();
    void artworkAndPlaceholder();
    void artworkWaitsWhileTheGridFliesPast();
    void dockWhileAudioPlays();

    void accountInvalidAlertsAndSignsOut();
    void accountValidationRegistrations();

private:
    /// Shows Discover alone in a navigation controller in a window of that size.
    EssentialsDiscoverController* showDiscover(int width = 375, int height = 667);
    /// Binds the forced sync: counts calls and answers `answer`.
    void bindSync(std::function<std::optional<kit::Promise<void>>()> answer);

    // Declared before the window so that the window, which holds controllers built on this
    // environment's root, is also destroyed first when the members go.
    std::unique_ptr<AppTestEnvironment> m_env;
    std::unique_ptr<kit::Window> m_window;
    // Not owned through this pointer. It is set by showDiscover and cleared together with the
    // window.
    kit::NavigationController* m_navigation = nullptr;
    int m_syncCalls = 0;
    std::function<std::optional<kit::Promise<void>>()> m_syncAnswer;
};

// Runs before each test. A QVERIFY that fails here makes Qt Test skip the test itself, so no test
// runs on an environment that did not start.
void TestDiscover::init() {
    m_env = std::make_unique<AppTestEnvironment>(AppTestEnvironment::StartUp);
    QVERIFY2(m_env->isReady(), qPrintable(m_env->errorString()));
    m_env->bundle().copyBuiltIn(QStringLiteral("images"));
    AppStoryboards::registerStoryboards(m_env->root());
    // Both outlive a single test. A leftover answer would replace the real sync in the next test,
    // and a leftover count would spoil its comparisons with absolute numbers.
    m_syncCalls = 0;
    m_syncAnswer = nullptr;
    // The catalogue sync of the app, counted (or the answer a test binds).
    AppRoot& root = m_env->root();
    // The factory hands over references to the two members and a lazy link to the sync service, so
    // that the answer is looked up at each call and not fixed here.
    root.add<EssentialsDiscoverSync>(AppRoot::Stage::Presentation, [this, &root] {
        return new CountingDiscoverSync(root.lazyLink<EssentialsSyncService>(), m_syncCalls,
                                        m_syncAnswer);
    });
}

void TestDiscover::cleanup() {
    for (kit::Alert* alert : kit::Alert::visibleAlerts())
        alert->dismiss();
    // The order matters: the window goes first, as its controllers work on the environment's root,
    // then outstanding work settles, and the environment goes last.
    m_window.reset();
    m_navigation = nullptr;
    if (m_env)
        QVERIFY(m_env->settle());
    m_env.reset();
}

// Replaces the answer for the calls that follow. A test that must keep the demo catalogue out of
// the store has to call this before showDiscover, since that call already asks for two syncs.
void TestDiscover::bindSync(std::function<std::optional<kit::Promise<void>>()> answer) {
    m_syncAnswer = std::move(answer);
}

// The window has its size before it becomes visible, so the first layout already uses it. Loading
// and first appearance take place inside this call: a test sees two sync calls as soon as it
// returns. What those syncs deliver comes later, through the event loop.
EssentialsDiscoverController* TestDiscover::showDiscover(int width, int height) {
    auto* discover = new EssentialsDiscoverController(m_env->root());
    m_navigation = new kit::NavigationController(discover);
    m_window = std::make_unique<kit::Window>();
    m_window->resize(width, height);
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
    return discover;
}

// ---------------------------------------------------------------------------------------

void TestDiscover::blockSizes_data() {
    // The expected block is (width - 20) / columns wide and one and a half times as high. For 375
    // points that is 355 / 3 = 118.33 by 177.5; a fourth column would leave blocks of 88.75,
    // narrower than any in this table. At 100 points not even one column fits, and the block is
    // empty.
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("blockWidth");
    QTest::addColumn<double>("blockHeight");
    // Screen widths of the devices and the blocks they get.
    QTest::newRow("320") << 320.0 << 3 << 100.0 << 150.0;
    QTest::newRow("375") << 375.0 << 3 << 118.33 << 177.5;
    QTest::newRow("414") << 414.0 << 4 << 98.5 << 147.75;
    QTest::newRow("568") << 568.0 << 6 << 91.33 << 137.0;
    QTest::newRow("768") << 768.0 << 8 << 93.5 << 140.25;
    QTest::newRow("1024") << 1024.0 << 11 << 91.27 << 136.91;
    QTest::newRow("too narrow") << 100.0 << 0 << 0.0 << 0.0;
}

void TestDiscover::blockSizes() {
    QFETCH(double, width);
    QFETCH(int, columns);
    QFETCH(double, blockWidth);
    QFETCH(double, blockHeight);
    // The size helper takes no argument, so the width reaches it through the main screen's
    // profile. No window is needed.
    kit::Screen::main().setProfile({QSizeF(width, 667), 2});
    const QSizeF block = EssentialsDiscoverCellSizeHelper().blockSizeForDevice();
    // The table gives two decimals, so 355 / 3 can match 118.33 only within a tolerance.
    QVERIFY2(qAbs(block.width() - blockWidth) < 0.01, qPrintable(QString::number(block.width())));
    QVERIFY2(qAbs(block.height() - blockHeight) < 0.01,
             qPrintable(QString::number(block.height())));
    // Works back from the block to the number of columns. The tiny addend keeps a quotient such as
    // 2.9999999999 from being cut to 2. The row without columns is left out, because its block
    // width of 0 would be a divisor.
    if (columns > 0)
        QCOMPARE(int((width - 20) / block.width() + 1e-9), columns);
}

void TestDiscover::tileModelIdentity() {
    // A model without fields hashes to 0; equal fields, equal models and hashes.
    QCOMPARE(EssentialsDiscoverCellModel().hash(), quint64(0));
    // Two separate objects with the same content, so that equality has to come from the fields and
    // not from the address.
    const auto a = tileModel(QStringLiteral("12"), QStringLiteral("http://a/1.jpg"));
    const auto b = tileModel(QStringLiteral("12"), QStringLiteral("http://a/1.jpg"));
    QVERIFY(a->isEqual(*b));
    QCOMPARE(a->hash(), b->hash());
    // The identifier alone: ((h(id) * 31) + 0) * 31 + 0.
    const auto bare = tileModel(QStringLiteral("12"));
    QCOMPARE(bare->hash(), EssentialsDiscoverCellModel::hashOf(QStringLiteral("12")) * 31 * 31);
    // A new artwork or identifier is a new tile.
    const auto moved = tileModel(QStringLiteral("12"), QStringLiteral("http://a/2.jpg"));
    // Inequality alone is not enough here: the diff recognises tiles by their hash, so a different
    // artwork has to show in the hash as well.
    QVERIFY(!a->isEqual(*moved));
    QVERIFY(a->hash() != moved->hash());
    QVERIFY(a->hash() != tileModel(QStringLiteral("13"), QStringLiteral("http://a/1.jpg"))->hash());
    // The hash is the item's whole identity in the list. It is stored as quint64 in a variant, and
    // the diff tests below build on it.
    const kit::ListItem item = EssentialsDiscoverController::listItemForModel(a);
    QCOMPARE(item.cellIdentifier, Tile);
    QCOMPARE(item.sectionName, QString());
    QCOMPARE(item.identifier.value<quint64>(), a->hash());
}

// Deleted rows count in the old list, inserted rows in the new one. An empty "moved" text means
// that the test does not compare the moves at all, not that there must be none.
void TestDiscover::diffOfTiles_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<QList<int>>("inserted");
    QTest::addColumn<QString>("moved");
    QTest::addColumn<bool>("reload");
    QTest::newRow("same") << "1=a 2=b 3=c"
                          << "1=a 2=b 3=c" << QList<int>{} << QList<int>{} << "" << false;
    // Tiles 1 and 2 slide down by one row, yet the row expects just the insertion at 0: a shift
    // caused by another change does not need an entry of its own.
    QTest::newRow("new newest") << "1=a 2=b"
                                << "9=z 1=a 2=b" << QList<int>{} << QList<int>{0} << "" << false;
    QTest::newRow("archived") << "1=a 2=b 3=c"
                              << "1=a 3=c" << QList<int>{1} << QList<int>{} << "" << false;
    // The artwork is part of the hash, so 2=b and 2=x are different tiles. The old one leaves row
    // 1 of the old list and the new one enters row 1 of the new list.
    QTest::newRow("artwork changed")
        << "1=a 2=b 3=c"
        << "1=a 2=x 3=c" << QList<int>{1} << QList<int>{1} << "" << false;
    // Traced: 2=b (row 1) and 3=c (row 2) have no equal in the new list and are deleted; 9=z (row
    // 0) and 3=x (row 2) have none in the old list and are inserted. 1=a and 4=d stay.
    QTest::newRow("added, changed, archived")
        << "1=a 2=b 3=c 4=d"
        << "9=z 1=a 3=x 4=d" << QList<int>{1, 2} << QList<int>{0, 2} << "" << false;
    // Tile 3 goes from row 2 to row 0 with its content unchanged, so it moves and is not deleted
    // and inserted again. Tiles 1 and 2 merely make room.
    QTest::newRow("re-released") << "1=a 2=b 3=c"
                                 << "3=c 1=a 2=b" << QList<int>{} << QList<int>{} << "2>0" << false;
    // No section is left: the view reloads.
    QTest::newRow("everything gone") << "1=a 2=b"
                                     << "" << QList<int>{} << QList<int>{} << "" << true;
}

void TestDiscover::diffOfTiles() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QList<int>, deleted);
    QFETCH(QList<int>, inserted);
    QFETCH(QString, moved);
    QFETCH(bool, reload);
    // Compares two lists without any view, so a failure here points to the tile identity or the
    // diff and not to the grid.
    const kit::ListDiff diff = kit::ListModel::diff(tiles(before), tiles(after));
    QCOMPARE(diff.reloadAll, reload);
    if (reload)
        return; // the view reloads: no item changes
    QCOMPARE(rows(diff.deleted), deleted);
    QCOMPARE(rows(diff.inserted), inserted);
    // Tiles are identified by everything they show: a changed tile is a new one.
    QVERIFY(diff.modified.isEmpty());
    // Checked only where a row names a move.
    if (!moved.isEmpty())
        QCOMPARE(movesText(diff.moved), moved);
}

// ---------------------------------------------------------------------------------------

void TestDiscover::gridAfterSyncOfTheDemoCatalogue() {
    // Runs the app's own sync, with no answer bound, from the server's listing to the picture on
    // screen.
    auto* discover = showDiscover(375, 667);
    // Loading and the first appearance each start a forced sync.
    QCOMPARE(m_syncCalls, 2);
    QVERIFY(m_env->settle());
    // Settling covers the network; the catalogue is written on the sync's own queue after that, so
    // the grid needs this second wait.
    QVERIFY(catalogueShown(discover));
    const auto stored = EssentialsClassSummaryService::shared().summaries();
    QVERIFY(stored.size() > 6);
    kit::CollectionView* grid = discover->collectionView();
    QTRY_COMPARE(grid->numberOfItems(0), int(stored.size()));
    QCOMPARE(discover->dataModel().count(), int(stored.size()));
    QVERIFY(!discover->emptyView()->isVisible());

    // Newest release first; the tiles follow the store's order.
    for (int i = 1; i < stored.size(); ++i)
        QVERIFY(stored[i - 1]->releaseDate() >= stored[i]->releaseDate());
    // Compares row by row with the service's list, so the grid must take over the order of the
    // store, including the order of classes with the same date.
    for (int i = 0; i < stored.size(); ++i) {
        const auto model = std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(
            discover->dataModel().item({0, i}).model);
        QCOMPARE(model->identifier.value_or(QString()), stored[i]->identifier());
    }

    // 375 points: three columns of 118.33 x 177.5, 10 points at each side, 3-point insets.
    auto* quilt = static_cast<kit::QuiltLayout*>(grid->collectionViewLayout());
    // The first tile spans two by two blocks and the others one. With w = 118.33 and h = 177.5 the
    // first is at 13,3 and measures 230.67 x 349. The next two stack in the column to its right,
    // at x = 249.67 and y = 3 and 180.5. The fourth starts the row below, at 13,358.
    QCOMPARE(quilt->numberOfColumns(), 3);
    const double w = 355.0 / 3;
    const double h = w * 1.5;
    // The thirds of 355 cannot be held exactly, so positions and sizes are compared within a
    // hundredth of a point.
    const auto near = [](const QRectF& a, const QRectF& b) {
        return qAbs(a.x() - b.x()) < 0.01 && qAbs(a.y() - b.y()) < 0.01 &&
               qAbs(a.width() - b.width()) < 0.01 && qAbs(a.height() - b.height()) < 0.01;
    };
    const auto text = [](const QRectF& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QVERIFY2(near(grid->frameForItem({0, 0}), QRectF(10 + 3, 3, 2 * w - 6, 2 * h - 6)),
             qPrintable(text(grid->frameForItem({0, 0}))));
    QVERIFY(near(grid->frameForItem({0, 1}), QRectF(10 + 2 * w + 3, 3, w - 6, h - 6)));
    QVERIFY(near(grid->frameForItem({0, 2}), QRectF(10 + 2 * w + 3, h + 3, w - 6, h - 6)));
    QVERIFY(near(grid->frameForItem({0, 3}), QRectF(10 + 3, 2 * h + 3, w - 6, h - 6)));
    // QMarginsF takes left, top, right, bottom, so this is 10 points above and below. The 10
    // points at each side are not part of the inset; they are already in the frames checked above.
    QCOMPARE(grid->contentInset(), QMarginsF(0, 10, 0, 10));

    // The artwork of the tiles in view comes in; then the picture.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // Without any cell the loop below would have nothing to reject, so an empty view
            // counts as not ready.
            const auto cells = grid->visibleCells();
            if (cells.isEmpty())
                return false;
            for (auto* cell : cells) {
                auto* tile = static_cast<EssentialsDiscoverCell*>(cell);
                // Both conditions are needed: before a load starts, and after one that failed, a
                // tile is not loading and still shows the placeholder.
                if (tile->artwork()->isLoadingImage() ||
                    tile->artwork()->image() == EssentialsDiscoverCell::placeholderImage())
                    return false;
            }
            return true;
        }(),
        15000);
    QVERIFY(m_env->settle());
    QVERIFY(
        !testsupport::savePicture(m_window.get(), QStringLiteral("discover_grid_375")).isEmpty());
}

// Follows one refresh through the grid. With the old tiles s0, s1, s2, s3, s4 and so on, the new
// list is 990001, s0, s1 with new artwork, s2, s4 and so on. One class comes and one goes, so the
// number of tiles stays the same while rows change.
void TestDiscover::laterChangesAnimateExactlyThoseTiles() {
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    QVERIFY(catalogueShown(discover));
    kit::CollectionView* grid = discover->collectionView();
    const auto stored = EssentialsClassSummaryService::shared().summaries();
    QTRY_COMPARE(grid->numberOfItems(0), int(stored.size()));
    const int count = int(stored.size());
    const auto changed = stored[1];
    const QString archived = stored[3]->identifier();
    // The scripted entries are stamped one hour after the latest update found in the store. They
    // are then newer than everything the first sync brought, whichever class was updated last.
    QDateTime latest = stored[0]->serverUpdatedAt();
    for (const auto& summary : stored)
        latest = std::max(latest, summary->serverUpdatedAt());

    // The studio's next answers: a new class and a new artwork for the second tile, then the
    // fourth class archived.
    const auto iso = [](const QDateTime& date) { return date.toUTC().toString(Qt::ISODate); };
    // Builds a class as the listing sends it: identifiers as numbers, dates as ISO text in UTC.
    // The program is taken from a stored class, so the entry belongs to one that the catalogue
    // already uses.
    const auto entry = [&](const QString& id, const QDateTime& released, const QString& artwork) {
        return QJsonObject{
            {QStringLiteral("id"), id.toLongLong()},
            {QStringLiteral("name"), QStringLiteral("Class ") + id},
            {QStringLiteral("release_date"), iso(released)},
            {QStringLiteral("created_at"), iso(released)},
            {QStringLiteral("updated_at"), iso(latest.addSecs(3600))},
            {QStringLiteral("artwork_url"), artwork},
            {QStringLiteral("program_id"), changed->programIdentifier().toLongLong()}};
    };
    // Wraps the entries in the envelope of the listing. The current and the archived classes use
    // the same one.
    const auto classes = [](const QJsonArray& list) {
        return StudioReply::json(QJsonObject{
            {QStringLiteral("result"), true},
            {QStringLiteral("response"), QJsonObject{{QStringLiteral("classes"), list}}}});
    };
    // A different query is enough to make another URL, and with it another hash and another tile.
    const QString newArtwork = changed->artworkURL().toString() + QStringLiteral("?v=2");
    // Scripted after the first sync has settled, so that its requests cannot use up these replies,
    // and before the key press that asks for them.
    m_env->server().scriptNext(
        EssentialsClassAPI::ClassesPath,
        classes({entry(QStringLiteral("990001"), stored[0]->releaseDate().addDays(3),
                       stored[0]->artworkURL().toString()),
                 entry(changed->identifier(), changed->releaseDate(), newArtwork)}));
    m_env->server().scriptNext(EssentialsClassAPI::ArchivedClassesPath,
                               classes({entry(archived, stored[3]->releaseDate(), QString())}));

    // Spy and reload count are taken before the refresh starts; what the first fill did must not
    // count.
    QSignalSpy updates(grid, &kit::CollectionView::batchUpdatesStarted);
    const int reloads = grid->reloadCount();
    QTest::keyClick(grid, Qt::Key_F5);
    const auto idAt = [&](int row) {
        return std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(
                   discover->dataModel().item({0, row}).model)
            ->identifier.value_or(QString());
    };
    // The new class was released three days after the newest stored one, so it leads. The changed
    // class keeps its release date and thus its place behind s0; the archived one, s3, is missing.
    QStringList expected{QStringLiteral("990001"), stored[0]->identifier(), changed->identifier(),
                         stored[2]->identifier()};
    for (int i = 4; i < count; ++i)
        expected.append(stored[i]->identifier());
    const auto shown = [&] {
        QStringList ids;
        for (int i = 0; i < discover->dataModel().count(); ++i)
            ids.append(idAt(i));
        return ids;
    };
    // Compares the whole order at each poll. Waiting for the count would not do, as it is the same
    // before and after the refresh.
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 15000);
    QVERIFY(m_env->settle());
    QCOMPARE(grid->numberOfItems(0), count);
    QCOMPARE(std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(
                 discover->dataModel().item({0, 2}).model)
                 ->artworkURL,
             std::optional<QUrl>(QUrl(newArtwork)));

    // Batch updates only, in one rebuild or in two (the stored page and the archive, in either
    // order): two tiles out (the old second one and the archived class), two in (the new class
    // and the changed one); nothing else moves or changes.
    QCOMPARE(grid->reloadCount(), reloads);
    QList<int> deleted, inserted;
    // A refresh may arrive in two batches, so the rows of all of them are added up. No batch may
    // fall back on a full reload or report a move or a modified tile.
    for (const auto& arguments : std::as_const(updates)) {
        const auto diff = arguments.first().value<kit::ListDiff>();
        QVERIFY(!diff.reloadAll);
        QVERIFY(diff.modified.isEmpty());
        QVERIFY(diff.moved.isEmpty());
        deleted += rows(diff.deleted);
        inserted += rows(diff.inserted);
    }
    std::sort(deleted.begin(), deleted.end());
    std::sort(inserted.begin(), inserted.end());
    QVERIFY(updates.size() == 1 || updates.size() == 2);
    // Row 1 is certain, but the archived tile's row depends on the order of the batches. It is row
    // 3 if it goes first or in the same batch, and row 4 if the new class has already pushed it
    // down. So the test checks the number of deletions and just the one fixed row.
    QCOMPARE(deleted.size(), 2);
    QVERIFY(deleted.contains(1));
    QCOMPARE(inserted, (QList<int>{0, 2}));
}

// The identifier is a hash, so two different tiles could in principle share one. The test forces
// that case by copying the identifier of the first item to the second.
void TestDiscover::identifierCollisionReloadsTheGrid() {
    // Two different tiles under one identifier are never merged: the view reloads.
    QList<kit::ListItem> items{kit::ListItem{}, kit::ListItem{}};
    items[0] = EssentialsDiscoverController::listItemForModel(tileModel(QStringLiteral("1")));
    items[1] = EssentialsDiscoverController::listItemForModel(tileModel(QStringLiteral("2")));
    items[1].identifier = items[0].identifier;
    const kit::ListModel colliding(items);
    // The list keeps both items and merely reports the duplicate. The diff then gives up matching,
    // because it could not tell which of the two the old tile 1 corresponds to.
    QVERIFY(colliding.hasDuplicateIdentifiers());
    QCOMPARE(colliding.count(), 2);
    const kit::ListDiff diff = kit::ListModel::diff(tiles(QStringLiteral("1 3")), colliding);
    QVERIFY(diff.reloadAll);
    QVERIFY(diff.hasChanges());
}

void TestDiscover::largeCatalogueFollowsTheStoreTileByTile() {
    // More summaries than the first fill shows, several on one release date (ordered by
    // identifier there); the syncs answer at once and store nothing.
    bindSync([] { return std::optional<kit::Promise<void>>(kit::Promise<void>::resolved()); });
    // Tied to FirstTiles, so that the grid cannot be complete after its first fill even if that
    // constant changes.
    const int count = EssentialsDiscoverController::FirstTiles * 3 + 17;
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-400);
    auto& store = EssentialsClassSummaryService::shared();
    // The division drops the remainder, so four neighbouring summaries share an hour: 0 to 3 get
    // the base time, 4 to 7 one hour later.
    const auto released = [&base](int i) { return base.addSecs(3600 * (i / 4)); };
    // The batch is opened before the transaction and ended after the commit, so that observers
    // hear of the rows together and once they can be read.
    kit::RecordStore::beginNotificationBatch();
    // A QVERIFY that fails inside the lambda leaves just the lambda, so the notification batch is
    // still ended below.
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        QVERIFY(db.beginTransaction());
        // 7919 and 100000 have no common factor, so the identifiers stay distinct, yet they do not
        // rise with i. Numbers 12 and 13 share a release hour and become 595028 and 502947: the
        // later one has the smaller identifier. The tie order is therefore not the order of
        // saving.
        for (int i = 0; i < count; ++i)
            QVERIFY(store.saveSummary(summary(QString::number(500000 + (i * 7919) % 100000),
                                              released(i))) == kit::RecordSaveResult::Succeeded);
        QVERIFY(db.commit());
    });
    kit::RecordStore::endNotificationBatch(true);
    // Asks the store again at each call, so the same helper gives the order before and after the
    // changes.
    const auto storedOrder = [&store] {
        QStringList ids;
        for (const auto& s : store.summaries())
            ids.append(s->identifier());
        return ids;
    };
    const auto shown = [](EssentialsDiscoverController* discover) {
        QStringList ids;
        for (const auto& item : discover->dataModel().items())
            ids.append(std::dynamic_pointer_cast<const EssentialsDiscoverCellModel>(item.model)
                           ->identifier.value_or(QString()));
        return ids;
    };

    // The first tiles at once, every tile soon after, in the stored order.
    auto* discover = showDiscover();
    // Checked before the event loop runs again, while the grid can hold no more than its first
    // fill.
    QVERIFY(discover->dataModel().count() <= EssentialsDiscoverController::FirstTiles);
    QTRY_COMPARE(discover->collectionView()->numberOfItems(0), count);
    QCOMPARE(shown(discover), storedOrder());
    QVERIFY(m_env->settle());

    // Changes reach the grid as batch updates of exactly those tiles: one deleted, one new,
    // one moved to a later release (ties by identifier), one newer artwork.
    kit::CollectionView* grid = discover->collectionView();
    const int reloads = grid->reloadCount();
    QSignalSpy updates(grid, &kit::CollectionView::batchUpdatesStarted);
    // A snapshot from before the changes. The rows picked from it below must exist, so the
    // catalogue needs more than 300 summaries.
    const QStringList before = storedOrder();
    const auto gone = store.summaryWithIdentifier(before[5]);
    QVERIFY(store.deleteSummary(gone) == kit::RecordSaveResult::Succeeded);
    QVERIFY(store.saveSummary(summary(QStringLiteral("999999"), released(100))) ==
            kit::RecordSaveResult::Succeeded);
    // The third tile from the end is among the four with the base time. Released ten hours later,
    // it passes the tiles in between. Its content stays the same, so the grid must report a move.
    auto moved = summary(before[count - 3], released(40)); // newer: moves towards the top
    QVERIFY(store.saveSummary(moved) == kit::RecordSaveResult::Succeeded);
    auto redrawn = store.summaryWithIdentifier(before[300]);
    // Same identifier and release date, so the tile keeps its row. The artwork changes its hash,
    // which makes the change one deletion and one insertion instead of a move.
    auto newArtwork = summary(redrawn->identifier(), redrawn->releaseDate(),
                              QStringLiteral("http://127.0.0.1:1/art/new.png"));
    QVERIFY(store.saveSummary(newArtwork) == kit::RecordSaveResult::Succeeded);
    QTRY_COMPARE(shown(discover), storedOrder());
    // One summary was deleted and one added, and the other two saves replaced existing ones, so
    // the total is unchanged.
    QCOMPARE(grid->numberOfItems(0), count);
    QCOMPARE(grid->reloadCount(), reloads);
    QList<int> deleted, inserted;
    QStringList moves;
    // The four changes may be spread over several batches, whose rows refer to different states in
    // between. That is why the totals are compared below and not the rows.
    for (const auto& arguments : std::as_const(updates)) {
        const auto diff = arguments.first().value<kit::ListDiff>();
        QVERIFY(!diff.reloadAll);
        deleted += rows(diff.deleted);
        inserted += rows(diff.inserted);
        moves.append(movesText(diff.moved));
    }
    QCOMPARE(deleted.size(), 2);  // the deleted one and the old artwork
    QCOMPARE(inserted.size(), 2); // the new one and the new artwork
    // Each move is written with one ">", so counting that sign counts the moves of all batches.
    QCOMPARE(moves.join(QString()).count(QLatin1Char('>')), 1);
    // Looks the moved tile up by the hash of a newly built model without artwork. It is found only
    // if the move left the identity untouched, and its row must match the store's.
    QCOMPARE(discover->dataModel().indexPath(
                 EssentialsDiscoverController::listItemForModel(tileModel(before[count - 3]))
                     .identifier),
             std::optional<IndexPath>(IndexPath{0, int(storedOrder().indexOf(before[count - 3]))}));
}

// The bound answer succeeds without storing anything, so the store stays empty even though both
// syncs have ended well. The empty view has to depend on the stored summaries and not on the
// outcome of the sync.
void TestDiscover::emptyViewUntilSummariesAreStored() {
    bindSync([] { return std::optional<kit::Promise<void>>(kit::Promise<void>::resolved()); });
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    QVERIFY(discover->emptyView()->isVisible());
    QCOMPARE(kit::alpha(discover->emptyView()), 1.0);
    QCOMPARE(discover->collectionView()->numberOfItems(0), 0);
    QVERIFY(!testsupport::savePicture(m_window.get(), QStringLiteral("discover_empty")).isEmpty());

    // One summary: a single tile of 2 x 2 blocks; the empty view fades out and hides.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Saved straight to the store with no sync involved: the grid must follow the store's own
    // notice.
    QVERIFY(EssentialsClassSummaryService::shared().saveSummary(
                summary(QStringLiteral("5"), now)) == kit::RecordSaveResult::Succeeded);
    QTRY_COMPARE(discover->collectionView()->numberOfItems(0), 1);
    QTRY_VERIFY(!discover->emptyView()->isVisible());
    QCOMPARE(kit::alpha(discover->emptyView()), 0.0);
    const QSizeF block = EssentialsDiscoverCellSizeHelper().blockSizeForDevice();
    // The insets of 3 points on each side take 6 off the width and the height of the two by two
    // blocks.
    QCOMPARE(discover->collectionView()->frameForItem({0, 0}).size(),
             QSizeF(2 * block.width() - 6, 2 * block.height() - 6));
}

// Lets fades overlap on purpose. The completion of a fade that was replaced may still run, and it
// must not set a state that belongs to the past.
void TestDiscover::emptyViewFollowsTheLastFade() {
    bindSync([] { return std::optional<kit::Promise<void>>(kit::Promise<void>::resolved()); });
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    EssentialsDiscoverEmptyView* empty = discover->emptyView();
    QVERIFY(empty->isVisible());
    auto& store = EssentialsClassSummaryService::shared();

    // Real fades: a class arrives (the fade-out starts), and is archived before it ends (the
    // fade-in replaces it). The cut-short fade-out must not hide the view.
    kit::Animation::setInstant(false);
    // Save and delete follow each other without waiting, so the fade-out has no time to finish
    // before the fade-in is asked for.
    QVERIFY(store.saveSummary(summary(QStringLiteral("6"), QDateTime::currentDateTimeUtc())) ==
            kit::RecordSaveResult::Succeeded);
    QVERIFY(store.deleteSummary(store.summaryWithIdentifier(QStringLiteral("6"))) ==
            kit::RecordSaveResult::Succeeded);
    QVERIFY(empty->isVisible());
    // Until every fade has ended and its completion has run, the view never goes.
    bool hidden = false;
    // Serves as wait condition and as witness: at each poll it also notes whether the view was
    // hidden, and that note stays set. Both counts must be zero, because a fade that has ended may
    // still have its completion in the main queue.
    const auto fadesOver = [&hidden, empty] {
        hidden = hidden || !empty->isVisible();
        return kit::Animation::runningCount() == 0 && kit::main::queuedCount() == 0;
    };
    QVERIFY(QTest::qWaitFor(fadesOver, 15000));
    QVERIFY2(!hidden && empty->isVisible(), "hidden by a stale fade");
    QCOMPARE(kit::presentedAlpha(empty), 1.0);

    // And the other way round: emptied, then filled before the fade-in ends.
    QVERIFY(store.saveSummary(summary(QStringLiteral("7"), QDateTime::currentDateTimeUtc())) ==
            kit::RecordSaveResult::Succeeded);
    // Waits for a complete fade-out first, so that the next deletion starts a real fade-in from
    // the hidden state.
    QTRY_VERIFY(!empty->isVisible());
    QVERIFY(store.deleteSummary(store.summaryWithIdentifier(QStringLiteral("7"))) ==
            kit::RecordSaveResult::Succeeded);
    // Saved right after the deletion, which turns the fade-in around before it ends. This time the
    // view must end up hidden.
    QVERIFY(store.saveSummary(summary(QStringLiteral("8"), QDateTime::currentDateTimeUtc())) ==
            kit::RecordSaveResult::Succeeded);
    QVERIFY(QTest::qWaitFor(fadesOver, 15000));
    QVERIFY(!empty->isVisible());

    // The pages of a long sync come faster than a fade lasts: the first fade-out still ends
    // and hides the view (left over the grid, it would have every frame painted whole).
    QVERIFY(store.deleteSummary(store.summaryWithIdentifier(QStringLiteral("8"))) ==
            kit::RecordSaveResult::Succeeded);
    // Returns to the fully shown empty view, with no fade left over, as the starting point for the
    // stream of pages.
    QTRY_VERIFY(empty->isVisible());
    QVERIFY(QTest::qWaitFor(fadesOver, 15000));
    QCOMPARE(kit::presentedAlpha(empty), 1.0);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    int stored = 0;
    // Saves one summary after another until the view is hidden. If each arrival restarted the
    // fade, it would not end while they keep coming, and the limit of 5 seconds would end the loop
    // with the view still visible.
    while (empty->isVisible() && clock.elapsed() < 5000) {
        ++stored;
        // Each class is released a second before the previous one, so it joins at the end of the
        // grid and the first tile stays the same.
        QVERIFY(store.saveSummary(summary(QString::number(100 + stored), now.addSecs(-stored))) ==
                kit::RecordSaveResult::Succeeded);
        // This wait also runs the event loop, which lets the fade advance between two saves.
        QTRY_COMPARE(discover->collectionView()->numberOfItems(0), stored);
    }
    QVERIFY2(!empty->isVisible(), "the empty view stayed while the tiles kept coming");
    QCOMPARE(kit::alpha(empty), 0.0);
    // The switch is static and belongs to no controller, so the test puts it back itself.
    kit::Animation::setInstant(true);
}

void TestDiscover::pullToRefreshAndEmptyViewStartOneSyncEach() {
    // Every sync waits until the test settles it.
    QList<kit::Promise<void>> pending;
    // The answer refers to a local list. Another answer takes its place before the test ends, so
    // the list is not used after it is gone.
    bindSync([&pending] {
        pending.append(kit::Promise<void>());
        return std::optional<kit::Promise<void>>(pending.last());
    });
    // Promises stay in the list after they are settled, and the check for pending ones makes it
    // possible to call this again after each step. Fulfilling the listed copy also ends the
    // promise that the controller was given.
    const auto settleAll = [&pending] {
        for (const auto& promise : std::as_const(pending))
            if (promise.isPending())
                promise.fulfil();
    };
    auto* discover = showDiscover();
    QCOMPARE(m_syncCalls, 2);
    // The empty view's spinner runs while the loading sync is under way.
    QVERIFY(discover->emptyView()->isRefreshing());
    // Settles both starting syncs together, the one from loading and the one from the first
    // appearance.
    settleAll();
    QTRY_VERIFY(!discover->emptyView()->isRefreshing());

    // The refresh key (a pull does the same): one sync, the control refreshing until it ends.
    QTest::keyClick(discover->collectionView(), Qt::Key_F5);
    QCOMPARE(m_syncCalls, 3);
    QVERIFY(discover->refreshControl()->isRefreshing());
    QTest::keyClick(discover->collectionView(), Qt::Key_F5); // already refreshing
    // The count is unchanged: a refresh under way swallows the second key press instead of
    // queueing another sync.
    QCOMPARE(m_syncCalls, 3);
    settleAll();
    QTRY_VERIFY(!discover->refreshControl()->isRefreshing());

    // The empty view's button: one sync, its spinner until it ends.
    QTest::mouseClick(discover->emptyView()->refreshButton(), Qt::LeftButton);
    QCOMPARE(m_syncCalls, 4);
    QVERIFY(discover->emptyView()->isRefreshing());
    // Button and spinner take turns, so a second sync cannot be started from here until the first
    // has ended.
    QVERIFY(!discover->emptyView()->refreshButton()->isVisible());
    settleAll();
    QTRY_VERIFY(!discover->emptyView()->isRefreshing());
    QVERIFY(discover->emptyView()->refreshButton()->isVisible());

    // No sync could start: the spinner stops at once.
    bindSync([] { return std::nullopt; });
    // With nullopt there is no promise whose end could stop the spinner, so the controller has to
    // stop it on its own.
    discover->emptyViewRefresh();
    QVERIFY(!discover->emptyView()->isRefreshing());
}

// Uses the app's own sync, because the failure has to travel from the server's reply through the
// sync to the refresh control.
void TestDiscover::failedSyncKeepsTheGrid() {
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    QVERIFY(catalogueShown(discover));
    const int count = discover->collectionView()->numberOfItems(0);
    QVERIFY(count > 0);
    // The studio fails the next listing: the grid stays, the control ends.
    m_env->server().scriptNext(EssentialsClassAPI::ClassesPath,
                               StudioReply::failure(500, QStringLiteral("down")));
    // Watches for batches as well as for the count. An update that took tiles out and put the same
    // number back would leave the count as it was.
    QSignalSpy updates(discover->collectionView(), &kit::CollectionView::batchUpdatesStarted);
    QTest::keyClick(discover->collectionView(), Qt::Key_F5);
    QVERIFY(discover->refreshControl()->isRefreshing());
    // The control must stop on failure as it does on success; otherwise the next refresh would be
    // ignored as already running.
    QTRY_VERIFY(!discover->refreshControl()->isRefreshing());
    QCOMPARE(discover->collectionView()->numberOfItems(0), count);
    QCOMPARE(updates.size(), 0);
}

void TestDiscover::barItemsFollowTheAccount() {
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    // No account is stored yet. The comparison covers the order too: the account item comes first,
    // then the settings.
    QCOMPARE(discover->navigationItem()->rightBarButtonItems(),
             (QList<kit::BarButtonItem*>{discover->signIn(), discover->settings()}));
    // Signed in, the next appearance shows the account item.
    QVERIFY(AppTestEnvironment::storeAccount(QStringLiteral("4207"),
                                             QStringLiteral("maya.okafor@example.com"),
                                             QStringLiteral("token-1")));
    // Storing the account does not by itself put the new item in the bar. Pushing a screen and
    // popping it makes Discover appear again, and that is when the items are chosen.
    m_navigation->pushViewController(new StandInViewController(QStringLiteral("Other")), false);
    m_navigation->popViewController(false);
    QTRY_COMPARE(m_navigation->visibleViewController(), discover);
    QCOMPARE(discover->navigationItem()->rightBarButtonItems(),
             (QList<kit::BarButtonItem*>{discover->signOut(), discover->settings()}));
    // The settings item opens the settings list; Sign In replaces the stack with "Login".
    discover->settings()->click();
    QTRY_COMPARE(m_navigation->viewControllers().size(), 2);
    m_navigation->popViewController(false);
    QTRY_COMPARE(m_navigation->visibleViewController(), discover);
    // Called directly, since the sign-in item is no longer in the bar once an account is stored.
    discover->signInTapped();
    QCOMPARE(m_navigation->viewControllers().size(), 1);
    QVERIFY(qobject_cast<LoginController*>(m_navigation->viewControllers().first()));
}

// Uses the second tile, so that opening the first class regardless of the position would be
// noticed.
void TestDiscover::tilesOpenTheClassDetailAndHighlight() {
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    QVERIFY(catalogueShown(discover));
    kit::CollectionView* grid = discover->collectionView();
    QTRY_VERIFY(grid->numberOfItems(0) > 2);
    auto* tile = static_cast<EssentialsDiscoverCell*>(grid->cellForItem({0, 1}));
    QVERIFY(tile);
    // The mouse events go to the viewport, so the point has to be in its coordinates and not in
    // those of the scrolled content.
    const QPoint centre = grid->visualRectForItem({0, 1}).center();
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, centre);
    // The highlight dims the artwork while the button is down and must be undone on release,
    // before the detail screen covers the grid.
    QCOMPARE(tile->artwork()->opacity(), 0.5);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(tile->artwork()->opacity(), 1.0);
    QTRY_COMPARE(m_navigation->viewControllers().size(), 2);
    auto* detail = m_navigation->viewControllers().last();
    // The detail screen carries the identifier as a property. It is compared with the second
    // summary in the store, which ties the tapped row to the store's order.
    QCOMPARE(detail->property("classIdentifier").toString(),
             EssentialsClassSummaryService::shared().summaries()[1]->identifier());
}

void TestDiscover::artworkAndPlaceholder() {
    bindSync([] { return std::optional<kit::Promise<void>>(kit::Promise<void>::resolved()); });
    const QImage placeholder = EssentialsDiscoverCell::placeholderImage();
    QVERIFY(!placeholder.isNull());
    // One class without artwork, one whose artwork the studio does not have, one with.
    auto& store = EssentialsClassSummaryService::shared();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString base = m_env->server().baseUrl().toString();
    // Forgets what start-up requested, so that the paths checked at the end come from this test.
    m_env->server().clearRequests();
    // The three release dates are a minute apart and go back in time, so identifiers 1, 2 and 3
    // end up in rows 0, 1 and 2.
    QVERIFY(store.saveSummary(summary(QStringLiteral("1"), now)) ==
            kit::RecordSaveResult::Succeeded);
    QVERIFY(store.saveSummary(summary(QStringLiteral("2"), now.addSecs(-60),
                                      base + QStringLiteral("/media/missing.jpg"))) ==
            kit::RecordSaveResult::Succeeded);
    // The third record borrows its artwork URL from the first class that the server lists, so it
    // names a picture the server really has. The record is saved when the reply arrives, which is
    // why the test waits for three summaries before it shows the grid.
    QVERIFY(EssentialsClassAPI()
                .v1_fetchClassSummariesUpdatedAfter(
                    QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()), 1)
                .then([&](const EssentialsClassAPI::Summaries& listed) {
                    auto record = summary(QStringLiteral("3"), now.addSecs(-120),
                                          listed.first()->artworkURL().toString());
                    store.saveSummary(record);
                })
                .isPending() ||
            true);
    QTRY_COMPARE(store.summaries().size(), 3);
    // The server notes the path of a request, so the path is kept for the comparison and not the
    // whole URL.
    const QString artworkPath = store.summaries()[2]->artworkURL().path();

    auto* discover = showDiscover();
    kit::CollectionView* grid = discover->collectionView();
    QTRY_COMPARE(grid->numberOfItems(0), 3);
    // Asks the grid for the cell each time instead of keeping a pointer, since cells can be reused
    // for other rows.
    auto cellAt = [&](int row) {
        return static_cast<EssentialsDiscoverCell*>(grid->cellForItem({0, row}));
    };
    // Row 0 has no artwork to load. The other two must both have finished, one by failing and one
    // with its picture, before the images can be compared.
    QTRY_VERIFY(!cellAt(1)->artwork()->isLoadingImage() && !cellAt(2)->artwork()->isLoadingImage());
    QCOMPARE(cellAt(0)->artwork()->image(), placeholder);
    QCOMPARE(cellAt(1)->artwork()->image(), placeholder);
    QVERIFY(cellAt(2)->artwork()->image() != placeholder);
    QVERIFY(!cellAt(2)->artwork()->image().isNull());
    // Both went to the studio through the image downloader.
    QStringList fetched;
    // Collects the requested paths. The missing picture must be among them, which shows that its
    // placeholder comes from a failed load and not from a load that was never tried.
    for (const auto& request : m_env->server().requests())
        fetched.append(request.path);
    QVERIFY2(fetched.contains(artworkPath), qPrintable(fetched.join(QLatin1Char(' '))));
    QVERIFY(fetched.contains(QStringLiteral("/media/missing.jpg")));

    // A reused cell cancels its load and shows the placeholder again.
    cellAt(2)->prepareForReuse();
    // Reuse has to clear the loading state, the picture and the model together; otherwise the cell
    // could show the previous class in its next row.
    QVERIFY(!cellAt(2)->artwork()->isLoadingImage());
    QCOMPARE(cellAt(2)->artwork()->image(), placeholder);
    QVERIFY(!cellAt(2)->model());
}

namespace {

/// Records the loads asked of it and answers none, but the one artwork it holds in memory.
class RecordingImageLoader : public kit::ImageLoading {
public:
    // The URLs in the order in which they were asked for. The test clears the list to look at one
    // phase by itself.
    QStringList loads;
    QUrl inMemory;
    QImage memoryImage;

    // Logs the request before it looks at the URL, so the artwork held in memory appears in the
    // log too. That one is completed at once, within the call; any other load stays open, so its
    // tile keeps the placeholder. Cancelling does nothing.
    Cancel loadImage(const QUrl& url, Priority, Completion completion) override {
        loads.append(url.toString());
        if (url == inMemory)
            completion(memoryImage, true);
        return [] {};
    }
    // Asking for a cached image is not logged, so a tile may look in memory without this counting
    // as a load. A null image means that it is not there.
    QImage cachedImage(const QUrl& url) override {
        return url == inMemory ? memoryImage : QImage();
    }
};

} // namespace

void TestDiscover::artworkWaitsWhileTheGridFliesPast() {
    bindSync([] { return std::optional<kit::Promise<void>>(kit::Promise<void>::resolved()); });
    RecordingImageLoader* loader = nullptr;
    // The factory fills the local pointer when it makes the loader, so the test can reach the
    // object the app uses. The check after showDiscover proves that it was made.
    m_env->root().add<kit::ImageLoading>(AppRoot::Stage::Transport, [&loader] {
        loader = new RecordingImageLoader;
        return loader;
    });
    const int count = 400;
    // Summary i is released i hours before the base date, so it lands in row i. The loops below
    // rely on this when they derive the artwork from the row.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-400);
    const auto artworkOf = [](int i) {
        return QStringLiteral("http://127.0.0.1:1/art/%1.png").arg(i);
    };
    auto& store = EssentialsClassSummaryService::shared();
    kit::RecordStore::beginNotificationBatch();
    kit::RecordStore::inDatabase([&](kit::Database& db) {
        QVERIFY(db.beginTransaction());
        for (int i = 0; i < count; ++i)
            QVERIFY(store.saveSummary(summary(QString::number(1000 + i), base.addSecs(-3600 * i),
                                              artworkOf(i))) == kit::RecordSaveResult::Succeeded);
        QVERIFY(db.commit());
    });
    kit::RecordStore::endNotificationBatch(true);

    auto* discover = showDiscover();
    kit::CollectionView* grid = discover->collectionView();
    QTRY_COMPARE(grid->numberOfItems(0), count);
    QVERIFY(m_env->settle());
    QVERIFY(loader);
    const QImage placeholder = EssentialsDiscoverCell::placeholderImage();
    // One step of the fling is the height of the visible area, so each step brings a whole new set
    // of tiles into view.
    const double screen = grid->viewport()->height();
    auto tileAt = [grid](const kit::IndexPath& path) {
        return static_cast<EssentialsDiscoverCell*>(grid->cellForItem(path));
    };
    // The tiles at rest loaded their artwork.
    for (const kit::IndexPath& path : grid->indexPathsForVisibleItems())
        QVERIFY(loader->loads.contains(artworkOf(path.row)));

    // A fling of a screen a frame: once it is fast, the tiles it brings into view show the
    // placeholder and load nothing, but one whose artwork is in memory shows it at once.
    const int flings = kit::CollectionView::FastScrollMinimumMoves + 2;
    int remembered = 0;
    // Finds the first tile that starts at least 40 points below the top of the screen where the
    // fling will end. It is then in view after the last step, which the test checks again below.
    // The count limits the search.
    while (remembered < count && grid->frameForItem({0, remembered}).top() < flings * screen + 40)
        ++remembered;
    loader->inMemory = QUrl(artworkOf(remembered));
    // A plain red picture, so it cannot be mistaken for the placeholder.
    loader->memoryImage = QImage(20, 30, QImage::Format_RGB32);
    loader->memoryImage.fill(Qt::red);
    // Drops the loads of the tiles at rest, so that what the log holds from here on was asked for
    // during or after the fling.
    loader->loads.clear();
    // The steps follow each other without returning to the event loop, so no pause between them
    // can make the scroll count as slow.
    for (int i = 0; i < flings; ++i)
        grid->setContentOffsetY(grid->contentOffsetY() + screen, false);
    QVERIFY(grid->isScrollingFast());
    const QList<kit::IndexPath> inView = grid->indexPathsForVisibleItems();
    QVERIFY(inView.contains(kit::IndexPath{0, remembered}));
    for (const kit::IndexPath& path : inView) {
        EssentialsDiscoverCell* tile = tileAt(path);
        if (path.row == remembered) {
            // The tile in memory is the exception to the hold: showing it costs no load, so even a
            // fast scroll need not leave the placeholder there.
            QVERIFY(!tile->isArtworkLoadHeld());
            QCOMPARE(tile->artwork()->image(), loader->memoryImage);
        } else {
            QVERIFY(tile->isArtworkLoadHeld());
            QCOMPARE(tile->artwork()->image(), placeholder);
            QVERIFY(!loader->loads.contains(artworkOf(path.row)));
        }
    }

    // Once the grid slows down, every tile held back loads its artwork.
    QSignalSpy ended(grid, &kit::CollectionView::fastScrollingEnded);
    // The spy can be set up after the fling because the grid was still scrolling fast and the
    // event loop has not run since. The wait gives up after Qt's default time, and the test then
    // fails.
    QVERIFY(ended.wait());
    // Asks again which tiles are in view. The one from memory must be in the log as well, and it
    // can be, since the loader logs a request before answering it.
    for (const kit::IndexPath& path : grid->indexPathsForVisibleItems()) {
        QVERIFY(!tileAt(path)->isArtworkLoadHeld());
        QVERIFY(loader->loads.contains(artworkOf(path.row)));
    }
}

void TestDiscover::dockWhileAudioPlays() {
    // A downloaded track for the audio service (which plays into a silent output here).
    auto track = std::make_shared<Track>();
    track->setIdentifier(QStringLiteral("1"));
    track->setTitle(QStringLiteral("Warm-up"));
    track->setAudioURL(QUrl(QStringLiteral("https://media.example/tracks/dock.wav")));
    // The service derives the path of a downloaded file from the track. A file at that path makes
    // the track count as downloaded, so the address above is not contacted.
    const QString file = AudioService::urlForTrack(*track).toLocalFile();
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QString error;
    // The fixture chooses its own file name, so the sound is written to the same folder and then
    // renamed to the name the service expects. QFile::rename does not replace an existing file and
    // would report failure.
    const QString written =
        AudioFixtures::writeSine(QFileInfo(file).absolutePath(), QStringLiteral("dock"),
                                 AudioFixtures::Format::Wav, 30, 440, &error);
    QVERIFY2(!written.isEmpty(), qPrintable(error));
    QVERIFY(QFile::rename(written, file));
    auto playlist = std::make_shared<Playlist>();
    playlist->setIdentifier(QStringLiteral("77"));
    playlist->setTracks({track});

    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    QVERIFY(m_navigation->isToolbarHidden());
    // The dock is already in the toolbar while that is hidden. It is looked up by its tag, and the
    // cast gives null if another kind of view carries it.
    auto* dock =
        qobject_cast<AudioDock*>(m_navigation->toolbar()->viewWithTag(AudioDock::staticTag()));
    QVERIFY(dock);

    // Playing: on the dock's call the toolbar shows the one dock, found again later.
    AudioService::shared().playPlaylist(playlist);
    // Playback starts some time after the call, so the test waits for the playing state before it
    // tells the controller about it.
    QTRY_VERIFY_WITH_TIMEOUT(AudioService::shared().playing(), 10000);
    discover->playerStateChanged();
    QVERIFY(!m_navigation->isToolbarHidden());
    // Leaving and returning must neither create a second dock nor hide the toolbar; the comparison
    // by pointer below proves the first.
    m_navigation->pushViewController(new StandInViewController(QStringLiteral("Other")), false);
    m_navigation->popViewController(false);
    QTRY_COMPARE(m_navigation->visibleViewController(), discover);
    // The same dock, found again by its tag, with Discover as its host.
    QCOMPARE(m_navigation->toolbar()->viewWithTag(AudioDock::staticTag()), dock);
    QVERIFY(!m_navigation->isToolbarHidden());
    QCOMPARE(dock->delegate(), static_cast<QObject*>(discover));
    QVERIFY(
        !testsupport::savePicture(m_window.get(), QStringLiteral("discover_with_dock")).isEmpty());

    // Paused: hidden again.
    AudioService::shared().pause();
    QTRY_VERIFY(!AudioService::shared().playing());
    // Discover decides from the state of the service at the time of this call, so the pause has to
    // be in effect first.
    discover->playerStateChanged();
    QVERIFY(m_navigation->isToolbarHidden());
    // The service is shared by the whole process, so it is not left paused in the middle of a
    // playlist.
    AudioService::shared().stop();
}

void TestDiscover::accountInvalidAlertsAndSignsOut() {
    QVERIFY(AppTestEnvironment::storeAccount(QStringLiteral("4207"),
                                             QStringLiteral("maya.okafor@example.com"),
                                             QStringLiteral("token-1")));
    auto* discover = showDiscover();
    QVERIFY(m_env->settle());
    // A second content screen above Discover listens too; a settings screen would not.
    auto* detail =
        new StandInViewController(AppStoryboards::Essentials, QStringLiteral("ClassDetail"));
    AccountValidation::registerForAccountValidationNotices(detail);
    m_navigation->pushViewController(detail, false);
    QTRY_COMPARE(m_navigation->visibleViewController(), detail);

    kit::NotificationCenter::defaultCenter().post(AccountValidation::AccountInvalidNotification);
    // Checked without waiting: the notice is delivered during the post, and each registered screen
    // raises its own alert.
    QCOMPARE(kit::Alert::visibleAlerts().size(), 2);
    // A guarded pointer, since the alert may be deleted once it has been closed.
    QPointer<kit::Alert> first = kit::Alert::visibleAlerts().first();
    // The expected texts are the keys of the translations, so the test does not depend on a
    // language.
    QCOMPARE(first->title(), QStringLiteral("login.login_screen.unsuccessful.alert.title"));
    QCOMPARE(first->message(), QStringLiteral("login.login_screen.unsuccessful.alert.message"));
    QCOMPARE(first->cancelButtonTitle(),
             QStringLiteral("login.login_screen.unsuccessful.alert.close_button"));
    QVERIFY(first->otherButtonTitles().isEmpty());
    // The notice alone does not sign out. That happens when an alert is closed, as the next step
    // shows.
    QVERIFY(AccountService::shared().hasActiveAccount());

    // Closing the first signs out and puts the start screen in place of the stack.
    QVERIFY(first->tap(0));
    // Signing out ends the active state but does not delete the stored account, so the two have to
    // be asked for separately.
    QVERIFY(!AccountService::shared().hasActiveAccount());
    QVERIFY(AccountService::shared().account()); // the row stays
    QCOMPARE(m_navigation->viewControllers().size(), 1);
    QVERIFY(!qobject_cast<EssentialsDiscoverController*>(m_navigation->viewControllers().first()));
    QVERIFY(!qobject_cast<StandInViewController*>(m_navigation->viewControllers().first()));
    kit::ViewController* start = m_navigation->viewControllers().first();
    // Closing the second changes no screen.
    QCOMPARE(kit::Alert::visibleAlerts().size(), 1);
    QVERIFY(kit::Alert::visibleAlerts().first()->tap(0));
    // Compares the pointer and not just the number of screens. The second alert must not put a new
    // start screen in place of the first, although the screen that raised it has left the stack.
    QCOMPARE(m_navigation->viewControllers(), QList<kit::ViewController*>{start});
    Q_UNUSED(discover);
}

void TestDiscover::accountValidationRegistrations() {
    // Sends the notice to whoever is registered at that moment; the alerts can be counted as soon
    // as it returns.
    const auto post = [] {
        kit::NotificationCenter::defaultCenter().post(
            AccountValidation::AccountInvalidNotification);
    };
    // Held by a smart pointer outside any window or navigation controller, so that the test can
    // destroy it while it is still registered.
    auto screen = std::make_unique<StandInViewController>(QStringLiteral("A"));
    // Unregistering what never registered, or twice, changes nothing.
    AccountValidation::unregisterForAccountValidationNotices(screen.get());
    post();
    QCOMPARE(kit::Alert::visibleAlerts().size(), 0);
    // Registered twice: one alert per notice.
    AccountValidation::registerForAccountValidationNotices(screen.get());
    AccountValidation::registerForAccountValidationNotices(screen.get());
    post();
    // A second registration must not add a second listener, or the user would have to close the
    // same alert twice.
    QCOMPARE(kit::Alert::visibleAlerts().size(), 1);
    // Outside a navigation controller, closing signs out and changes nothing else.
    QVERIFY(kit::Alert::visibleAlerts().first()->tap(0));
    AccountValidation::unregisterForAccountValidationNotices(screen.get());
    // The second call finds nothing left to remove and must be harmless, just as it was before the
    // first registration.
    AccountValidation::unregisterForAccountValidationNotices(screen.get());
    post();
    QCOMPARE(kit::Alert::visibleAlerts().size(), 0);
    // Released before the notice: no alert.
    AccountValidation::registerForAccountValidationNotices(screen.get());
    // Destroyed without unregistering first. The registration must not keep the screen alive or
    // call it afterwards.
    screen.reset();
    post();
    QCOMPARE(kit::Alert::visibleAlerts().size(), 0);
}

// Supplies main with the Qt application object that the tests need. A class with Q_OBJECT defined
// in a .cpp file needs moc's output included in that same file, after the class is complete.
QTEST_MAIN(TestDiscover)
#include "tst_discover.moc"
