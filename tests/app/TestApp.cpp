#include <QApplication>

#include <gtest/gtest.h>

namespace {

// One QApplication for the whole test program (widgets run offscreen), made before any test or
// fixture exists, so objects that need an event loop can be fixture members.
class TestApp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "app_services_tests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
    }
    void TearDown() override { delete m_app; }

private:
    QApplication *m_app = nullptr;
};

const auto *const registered = ::testing::AddGlobalTestEnvironment(new TestApp);

} // namespace
