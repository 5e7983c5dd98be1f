/*
 * Feeds ConfigService small JSON resources and checks the configuration snapshot that comes out.
 * Most tests follow one path: a FixtureBundle receives config.json, an optional config_<build
 * type>.json and endpoints.json, loadConfig() merges them, and config() hands out the result.
 * Brand tests then call applyBrand(), which merges into the configuration already loaded, so it
 * has to follow loadConfig(). The remaining tests parse Config directly, load the resources that
 * ship with the program, or read snapshots on a second thread while the main thread replaces them.
 */
#include "Services/Brand/Brand.h"
#include "Services/Config/ConfigService.h"

#include "support/FixtureBundle.h"

#include "kit/core/Bundle.h"

#include <QJsonDocument>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Gives null when Brand::fromData() rejects the JSON. Where a caller writes brandFrom(...).get()
// as an argument, the brand dies at the end of that statement, so the pointer is good only for the
// duration of the call.
std::shared_ptr<const Brand> brandFrom(const QByteArray& json) {
    auto brand = Brand::fromData(json);
    return brand ? std::make_shared<const Brand>(*brand) : nullptr;
}

} // namespace

// Each slot makes its own service, so no configuration carries over from one slot to the next. Qt
// Test pairs a slot with the one named the same plus _data and runs it once per row.
class ConfigServiceTest : public QObject {
    Q_OBJECT
private slots:
    void baseAndOverlayMergeShallowly() {
        FixtureBundle bundle;
        // The buildType written here must lose to the argument of loadConfig(), so the test
        // expects "beta" and not "ignored".
        bundle.write("config.json", R"({"buildType": "ignored", "development": true,
            "endpoint": "main", "keys": {"a": "base-a", "b": "base-b"},
            "features": {"f1": true, "f2": true}, "settings": {"s1": 1, "s2": 2}})");
        bundle.write("config_beta.json", R"({"endpoint": "other", "keys": {"b": "beta-b"},
            "features": {"f1": false}, "settings": {"s2": 20, "s3": 30}})");
        // The entry "broken" is a string where an object is expected. It has to be dropped alone,
        // leaving "main" and "other" usable.
        bundle.write("endpoints.json",
                     R"({"endpoints": {"main": {"host": "a.example", "secure": true},
            "other": {"host": "127.0.0.1:8642", "secure": false}, "broken": "text"}})");
        ConfigService service;
        service.loadConfig(QStringLiteral("beta"));
        const auto config = service.config();
        QVERIFY(config);
        QCOMPARE(config->buildType, QStringLiteral("beta"));
        QVERIFY(!config->isDevelopment()); // the overlay has no "development": false
        QCOMPARE(config->endpoint, QStringLiteral("other"));
        // The merge works entry by entry inside the section: "a" survives from the base, and "b"
        // goes from "base-b" to "beta-b". Replacing the whole section would lose "a".
        QCOMPARE(config->keys, QJsonObject({{"a", "base-a"}, {"b", "beta-b"}}));
        QVERIFY(!config->boolFeatureForKey(QStringLiteral("f1")));
        QVERIFY(config->boolFeatureForKey(QStringLiteral("f2")));
        // One setting for each case: s1 is only in the base and stays 1, s2 is in both and goes
        // from 2 to 20, s3 is only in the overlay and is added as 30.
        QCOMPARE(config->intSettingForKey(QStringLiteral("s1")), 1);
        QCOMPARE(config->intSettingForKey(QStringLiteral("s2")), 20);
        QCOMPARE(config->intSettingForKey(QStringLiteral("s3")), 30);
        QVERIFY(config->endpoints);
        QCOMPARE(config->endpoints->endpoints.keys(), QStringList({"main", "other"}));
        QCOMPARE(config->endpoints->endpoints.value("other").host,
                 QStringLiteral("127.0.0.1:8642"));
        QVERIFY(!config->endpoints->endpoints.value("other").secure);
        QVERIFY(config->endpoints->endpoints.value("main").secure);
    }

    // Sections and single values behave differently when the overlay leaves them out: the base's
    // features stay, but its endpoint does not.
    void overlayEdgeCases() {
        FixtureBundle bundle;
        bundle.write("config.json", R"({"endpoint": "main", "features": {"x": true}})");
        bundle.write("config_rc.json", R"({"keys": {"k": "v"}})");
        ConfigService service;
        service.loadConfig(QStringLiteral("rc"));
        // An overlay without "endpoint" leaves none; a base without keys takes the overlay's.
        QCOMPARE(service.config()->endpoint, std::nullopt);
        QCOMPARE(service.config()->keys, QJsonObject({{"k", "v"}}));
        QVERIFY(service.config()->boolFeatureForKey(QStringLiteral("x")));
        // No endpoints resource: none.
        QVERIFY(!service.config()->endpoints);

        // A missing overlay: the base alone with its own endpoint.
        service.loadConfig(QStringLiteral("release"));
        QCOMPARE(service.config()->endpoint, QStringLiteral("main"));
        // The build type is the name passed in, even though no config_release.json was written.
        QCOMPARE(service.config()->buildType, QStringLiteral("release"));
    }

    // Goes through a first load with nothing to read, a good load, and a reload with both
    // resources spoiled. Only the first may leave the service without a configuration.
    void failedLoadsKeepWhatWasThere() {
        FixtureBundle bundle;
        ConfigService service;
        service.loadConfig(QStringLiteral("alpha"));
        QVERIFY(!service.config()); // no base at the first start

        bundle.write("config.json", R"({"endpoint": "main", "settings": {"s": 1}})");
        bundle.write("endpoints.json", R"({"endpoints": {"main": {"host": "h", "secure": true}}})");
        service.loadConfig(QStringLiteral("alpha"));
        // Holding this snapshot across the reload lets the last check show that a reload publishes
        // a new object and does not edit the one readers already have.
        const auto first = service.config();
        QVERIFY(first);

        // A malformed base on a reload keeps the configuration (the build type still changes).
        bundle.write("config.json", "{not json");
        // This is valid JSON of the wrong shape, so it covers a different failure from the
        // unparsable base. The host "h" from the earlier load must survive it.
        bundle.write("endpoints.json", R"(["not", "an", "object"])");
        service.loadConfig(QStringLiteral("beta"));
        QCOMPARE(service.config()->endpoint, QStringLiteral("main"));
        QCOMPARE(service.config()->buildType, QStringLiteral("beta"));
        QCOMPARE(service.config()->endpoints->endpoints.value("main").host, QStringLiteral("h"));
        // The snapshot handed out before is untouched.
        QCOMPARE(first->buildType, QStringLiteral("alpha"));
    }

    // The first row does not parse, the second parses but is no object, and the others hold one
    // member of the wrong type. One such member rejects the whole configuration, unlike a bad
    // entry in endpoints.json, which is merely skipped.
    void loadConfigForFilenameRejects_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("{");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("keys not an object") << QByteArray(R"({"keys": "x"})");
        QTest::newRow("endpoint not text") << QByteArray(R"({"endpoint": 3})");
        QTest::newRow("development not a flag") << QByteArray(R"({"development": "yes"})");
    }
    void loadConfigForFilenameRejects() {
        QFETCH(QByteArray, content);
        FixtureBundle bundle;
        bundle.write("config.json", content);
        // The name is given without its .json suffix.
        QVERIFY(!ConfigService::loadConfigForFilename(QStringLiteral("config")));
    }

    // The first column is raw JSON text, so a row can hold any JSON type. Booleans and numbers
    // convert into each other (true reads as 1, 42 as true), while text is not parsed: "42" in
    // quotes gives false and no integer.
    void settingAccessors_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<std::optional<qint64>>("asInt");
        QTest::newRow("true") << QByteArray("true") << true << std::optional<qint64>(1);
        QTest::newRow("false") << QByteArray("false") << false << std::optional<qint64>(0);
        QTest::newRow("number") << QByteArray("42") << true << std::optional<qint64>(42);
        QTest::newRow("zero") << QByteArray("0") << false << std::optional<qint64>(0);
        QTest::newRow("text") << QByteArray("\"42\"") << false << std::optional<qint64>();
        QTest::newRow("null") << QByteArray("null") << false << std::optional<qint64>();
        QTest::newRow("object") << QByteArray("{}") << false << std::optional<qint64>();
    }
    void settingAccessors() {
        QFETCH(QByteArray, value);
        QFETCH(bool, asBool);
        QFETCH(std::optional<qint64>, asInt);
        // The value is spliced in as text: 42 becomes {"settings": {"k": 42}}. Text values
        // therefore need their own quotes in the row.
        const auto config = Config::fromJson(
            QJsonDocument::fromJson(R"({"settings": {"k": )" + value + "}}").object());
        QVERIFY(config);
        QCOMPARE(config->boolSettingForKey(QStringLiteral("k")), asBool);
        QCOMPARE(config->intSettingForKey(QStringLiteral("k")), asInt);
        // A missing key reads the same as a null value: false, and no integer.
        QVERIFY(!config->boolSettingForKey(QStringLiteral("missing")));
        QCOMPARE(config->intSettingForKey(QStringLiteral("missing")), std::nullopt);
    }

    // Brand values override the configuration in two passes, first "any", then the section of the
    // current build type. For "flip" that means true from "any", then false from "beta"; k1 stops
    // at "any" because "beta" does not mention it.
    void brandMergesAnyThenBuildType() {
        FixtureBundle bundle;
        bundle.write("config.json", R"({"features": {"base_only": true, "shared": true},
            "keys": {"k1": "config"}})");
        ConfigService service;
        service.loadConfig(QStringLiteral("beta"));
        const auto brand = brandFrom(R"({"mobile_customer_id": "pellum",
            "features": {"any": {"shared": false, "brand_any": true, "flip": true},
                         "beta": {"flip": false}, "release": {"release_only": true}},
            "keys": {"any": {"k1": "any", "k2": "any"}, "beta": {"k2": "beta"}}})");
        QVERIFY(brand);
        service.applyBrand(brand.get());
        const auto config = service.config();
        QVERIFY(config->boolFeatureForKey(QStringLiteral("base_only")));
        QVERIFY(!config->boolFeatureForKey(QStringLiteral("shared")));
        QVERIFY(config->boolFeatureForKey(QStringLiteral("brand_any")));
        QVERIFY(!config->boolFeatureForKey(QStringLiteral("flip")));
        // Looks for the key itself, since a plain false from the accessor could not tell an absent
        // feature from one that is switched off.
        QVERIFY(!config->features.contains(QStringLiteral("release_only")));
        QCOMPARE(config->keys, QJsonObject({{"k1", "any"}, {"k2", "beta"}}));
        QCOMPARE(service.mobileCustomerId(), QStringLiteral("pellum"));

        // A reload drops what the brand merged; the mobile customer id stays.
        service.loadConfig(QStringLiteral("beta"));
        // After a reload the brand has to be applied again for its features to come back.
        QVERIFY(!service.config()->features.contains(QStringLiteral("brand_any")));
        QCOMPARE(service.mobileCustomerId(), QStringLiteral("pellum"));
    }

    // Nothing is loaded here, so the brand's features have nothing to merge into, and applyBrand()
    // must not create a configuration just to hold them.
    void brandWithoutConfigurationTakesOnlyTheId() {
        FixtureBundle bundle;
        ConfigService service;
        const auto brand = brandFrom(R"({"mobile_customer_id": "studio",
            "features": {"any": {"x": true}}})");
        service.applyBrand(brand.get());
        QVERIFY(!service.config());
        QCOMPARE(service.mobileCustomerId(), QStringLiteral("studio"));
        // The id follows the latest applyBrand(), so a brand without one clears "studio". Only a
        // reload leaves it alone.
        service.applyBrand(brandFrom("{}").get());
        QCOMPARE(service.mobileCustomerId(), std::nullopt);
    }

    // The release build uses the bare customer id, and the other build types append their own name
    // after a dash.
    void customURLScheme_data() {
        QTest::addColumn<QString>("buildType");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("alpha") << "alpha"
                               << "pellum-alpha";
        QTest::newRow("beta") << "beta"
                              << "pellum-beta";
        QTest::newRow("rc") << "rc"
                            << "pellum-rc";
        QTest::newRow("release") << "release"
                                 << "pellum";
    }
    void customURLScheme() {
        QFETCH(QString, buildType);
        QFETCH(QString, scheme);
        FixtureBundle bundle;
        // An empty object is a valid base and enough to give the service a configuration that
        // carries the build type.
        bundle.write("config.json", "{}");
        ConfigService service;
        service.loadConfig(buildType);
        service.applyBrand(brandFrom(R"({"mobile_customer_id": "pellum"})").get());
        QCOMPARE(service.customURLScheme(), scheme);
    }

    void customURLSchemeNeedsAMobileCustomerId_data() {
        QTest::addColumn<QByteArray>("brand");
        QTest::addColumn<QString>("buildType");
        QTest::newRow("no id, beta") << QByteArray("{}") << "beta";
        QTest::newRow("no id, release") << QByteArray("{}") << "release";
        // An empty id counts as no id. Otherwise the scheme would come out as "-beta".
        QTest::newRow("empty id, beta") << QByteArray(R"({"mobile_customer_id": ""})") << "beta";
    }
    void customURLSchemeNeedsAMobileCustomerId() {
        QFETCH(QByteArray, brand);
        QFETCH(QString, buildType);
        FixtureBundle bundle;
        bundle.write("config.json", "{}");
        ConfigService service;
        service.loadConfig(buildType);
        // Before any brand is applied there is no id either, and the result is an empty string,
        // not a scheme made from the build type alone.
        QCOMPARE(service.customURLScheme(), QString());
        service.applyBrand(brandFrom(brand).get());
        QCOMPARE(service.customURLScheme(), QString());
    }

    void loadConfigReadsTheInfoBuildType() {
        FixtureBundle bundle;
        bundle.write("config.json", R"({"endpoint": "base"})");
        bundle.write("config_rc.json", R"({"endpoint": "rc"})");
        // Has to be set before loadConfig() is called without an argument, which takes the build
        // type from here. The endpoint "rc" then shows that the overlay was chosen by the same
        // value.
        kit::Bundle::main().setInfoValue(QStringLiteral("VL_BUILD_TYPE"), QStringLiteral("rc"));
        ConfigService service;
        service.loadConfig();
        QCOMPARE(service.config()->buildType, QStringLiteral("rc"));
        QCOMPARE(service.config()->endpoint, QStringLiteral("rc"));
    }

    void builtInResourcesLoad_data() {
        QTest::addColumn<QString>("buildType");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("secure");
        QTest::newRow("alpha") << "alpha"
                               << "127.0.0.1:8642" << false;
        QTest::newRow("beta") << "beta"
                              << "api-beta.vortelane.com" << true;
        QTest::newRow("rc") << "rc"
                            << "api.vortelane.com" << true;
        QTest::newRow("release") << "release"
                                 << "api.vortelane.com" << true;
    }
    void builtInResourcesLoad() {
        QFETCH(QString, buildType);
        QFETCH(QString, host);
        QFETCH(bool, secure);
        // No fixture is made in this test. The main bundle is reset first so that the load does
        // not depend on what an earlier test put there.
        kit::Bundle::main().reset();
        ConfigService service;
        service.loadConfig(buildType);
        const auto config = service.config();
        // Stops the test here if either optional is empty, as both are dereferenced next.
        QVERIFY(config && config->endpoint && config->endpoints);
        // value() returns a default endpoint for an unknown name, so a configuration that names an
        // endpoint missing from the list fails the host comparison.
        const auto endpoint = config->endpoints->endpoints.value(*config->endpoint);
        QCOMPARE(endpoint.host, host);
        QCOMPARE(endpoint.secure, secure);
    }

    // Guards the rule that config() returns either the old or the new state, never a mixture,
    // while another thread calls applyConfig().
    void readersOnOtherThreadsSeeWholeSnapshots() {
        FixtureBundle bundle;
        bundle.write("config.json", R"({"features": {"a": true}, "settings": {"n": 1}})");
        ConfigService service;
        service.loadConfig(QStringLiteral("alpha"));
        std::atomic<bool> stop = false;
        // The reader only counts. The verdict is given on the main thread, because a failing check
        // inside the lambda would merely return from the lambda.
        std::atomic<int> torn = 0;
        QThread* reader = QThread::create([&] {
            while (!stop) {
                const auto config = service.config();
                // Every snapshot is consistent: the feature and its setting come together.
                if (config && config->boolFeatureForKey(QStringLiteral("a")) !=
                                  (config->intSettingForKey(QStringLiteral("n")) == 1))
                    ++torn;
            }
        });
        reader->start();
        for (int i = 0; i < 300; ++i) {
            // Even rounds set a to true and n to 1, odd rounds set false and 0. Seeing true with
            // 0, or false with 1, means that a reader caught half an update. Both sections travel
            // in one applyConfig() call, since two calls would publish such a state legitimately.
            Config overlay;
            overlay.features = QJsonObject{{"a", i % 2 == 0}};
            overlay.settings = QJsonObject{{"n", i % 2 == 0 ? 1 : 0}};
            service.applyConfig(overlay);
        }
        // The flag must be set before wait(), or the reader would loop forever. The wait must end
        // before the locals that the lambda captured by reference go away.
        stop = true;
        reader->wait();
        delete reader;
        QCOMPARE(torn.load(), 0);
    }
};

// Runs with a core application only, as nothing here needs a GUI. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(ConfigServiceTest)
#include "tst_configservice.moc"
