// The fake desktop for the application's tests: fake services with the
// executable in a fresh temporary folder, the fake window layer, and clean
// shared state; the pool a test's dialog started is stopped afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/menu_state.h"
#include "app/res/resources.h"
#include "core/state.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "platform/desktop.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_ui.h"
#include "platform/platform.h"
#include "platform/ui.h"

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    m_dir = std::filesystem::temp_directory_path() /
            ("lorimet-app-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_services.executablePath = (m_dir / "lorimet").string();
    m_installed.emplace(&m_services, &m_ui);
  }

  void TearDown() override {
    theApp.StopPool();
    g_menu.SetObserver(nullptr);
    g_menu.EnableItem(kCmdStopOrGenerate, true);
    core::SetTraceHook(nullptr);
    m_installed.reset();
    std::filesystem::remove_all(m_dir);
  }

  std::filesystem::path m_dir;
  platform::fake::FakeServices m_services;
  platform::fake::FakeUi m_ui;
  std::optional<platform::ScopedDesktop> m_installed;
};
