#include "app/SecretStore.h"

#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

TEST(SecretStore, SessionStoreKeepsSecretsInMemory) {
    TSessionSecretStore store;
    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(store.read("ProxyPass").isEmpty());
    store.write("ProxyPass", "pw");
    EXPECT_EQ(store.read("ProxyPass"), "pw");
    store.write("ProxyPass", "");
    EXPECT_TRUE(store.read("ProxyPass").isEmpty());
}

// With no session bus there is no keyring: the store must say so at once, keep the secret
// for the session and never wait on a keyring that is not there.
TEST(SecretStore, WithoutAKeyringTheSecretLastsForTheSessionOnly) {
    int argc = 1;
    char name[] = "test_app";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/vellumtone-test-bus"));
    EnvGuard runtime("XDG_RUNTIME_DIR", QString());
    QElapsedTimer timer;
    timer.start();
    TKeyringSecretStore store(QStringLiteral("vellumtone-test"), 2000);
    EXPECT_FALSE(store.write("ProxyPass", "pw"));
    EXPECT_EQ(store.read("ProxyPass"), "pw");
    EXPECT_FALSE(store.persistent());
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(SecretStore, WithoutAnApplicationObjectTheKeyringIsNotTried) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    TKeyringSecretStore store;
    EXPECT_FALSE(store.keyringUsable());
    store.write("k", "v");
    EXPECT_EQ(store.read("k"), "v");
}
