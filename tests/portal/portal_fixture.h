// The portal tests' database: a fresh central schema on the test's own
// PostgreSQL server, and records stored as a station stores them.
#pragma once

#include "central/central_store.h"
#include "tests/central/central_records.h"
#include "tests/central/pg_test_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kt42r::test {

class CentralDbTest : public CentralSchemaTest {
protected:
    // Duplicator records first..first+count-1 of machine, sent by station.
    void store(const std::string& station, const std::string& machine, std::uint32_t first, std::uint32_t count)
    {
        central::CentralStore s(station);
        std::string message;
        ASSERT_TRUE(s.open(url_, message)) << message;
        const auto records = duplicator_records(first, count);
        central::StoreResult result;
        ASSERT_TRUE(s.store_batch(central_machine(machine), records.data(), count, result, message))
            << message;
    }
};

}  // namespace kt42r::test
