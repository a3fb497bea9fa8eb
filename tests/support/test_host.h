// Shared ground of the tests: the module linked into the test program, seen as a plug-in, and a
// fixture whose host checks at the end of every test that everything taken was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/plugin.h"
#include "host/test_instrument.h"
#include "platform/ids.h"
#include "platform/ref.h"

namespace ruxtest {

// The module's exports as linked into this program.
const vorahost::Plugin& linkedPlugin();

// The module's count of live interface objects (through DllCanUnloadNow's own source).
int32_t moduleLiveObjects();

// Every test gets a fresh host and a clean instrument. At the end the host's objects made during
// the test must all be gone and the module must hold no interface object: references balance.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new instance of one of the module's classes.
    Ref<IVoraUnknown> newInstance(const Guid& classId);
    // An interface object of an instance, asserted to exist.
    template <class T>
    Ref<T> query(IVoraUnknown* instance) {
        Ref<T> object;
        Status status = queryInterface(instance, &object);
        EXPECT_EQ(status, 0) << "QueryInterface for " << iidOf<T>().toString();
        return object;
    }

    vorahost::Instrument& instrument() { return vorahost::instrument(); }
    // Operation names of the call log, restricted to those containing `fragment` ("" for all).
    std::vector<std::string> loggedOperations(const std::string& fragment = "") const;

    vorahost::Host* host = nullptr;

private:
    int liveAtStart_ = 0;
};

}  // namespace ruxtest
