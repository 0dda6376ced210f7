#include <gtest/gtest.h>

#include "geometry/services/KSSportEnergy.h"

namespace {

constexpr double mph = 1 / 2.23693628; // metres per second in one mile per hour

} // namespace

TEST(KSSportEnergy, SportTypeFromSpeeds) {
    struct Case {
        double average, maximum; // miles per hour
        uint32_t type;
    } cases[] = {
        {21, 21, KSSportTypeMotorised}, {3, 23, KSSportTypeMotorised},
        {10, 10, KSSportTypeBicycling}, {7, 12.5, KSSportTypeBicycling},
        {7, 11, KSSportTypeRunning},    {4, 8, KSSportTypeRunning},
        {3, 10, KSSportTypeWalking},    {0, 0, KSSportTypeWalking},
        {-1, 0, KSSportTypeUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KSSportTypeFromSpeeds(c.average * mph, c.maximum * mph), c.type)
            << c.average << " " << c.maximum;
}

TEST(KSSportEnergy, EnergyOfSegments) {
    struct Case {
        uint32_t type;
        double grade, speed, duration; // speed in miles per hour
        double energy;
    } cases[] = {
        // Walking and running rates by speed band.
        {KSSportTypeWalking, 0, 2, 3600, 117000},
        {KSSportTypeWalking, 0, 3, 3600, 143000},
        {KSSportTypeRunning, 0, 6, 3600, 569000},
        {KSSportTypeRunning, 0, 6, 1800, 284500},
        // Uphill and downhill factors with their limits.
        {KSSportTypeWalking, 0.1, 2, 3600, 117000 * 1.45},
        {KSSportTypeWalking, 30, 2, 3600, 117000 * 100.0},
        {KSSportTypeWalking, -0.5, 2, 3600, 117000 * 0.8},
        {KSSportTypeWalking, -10, 2, 3600, 117000 * 0.3},
        // Negative speeds stand for the sport's usual speed.
        {KSSportTypeWalking, 0, -1, 3600, 117000},
        {KSSportTypeRunning, 0, -1, 3600, 455000},
        {KSSportTypeBicycling, 0, -1, 3600, (1.7697 * 121 + 6.4373 * 11 + 65) * 1000},
        // Bicycling.
        {KSSportTypeBicycling, 0, 10, 3600, 306343},
        {KSSportTypeBicycling, 0.5, 10, 3600, 306343 * 3.0},
        {KSSportTypeBicycling, 5, 10, 3600, 306343 * 10.0},
        {KSSportTypeBicycling, -2, 10, 3600, 306343 * 0.01},
        // Other sports have no energy.
        {KSSportTypeMotorised, 0, 30, 3600, 0},
        {KSSportTypeUnknown, 0, 3, 3600, 0},
    };
    for (const Case& c : cases) {
        double speed = c.speed < 0 ? c.speed : c.speed * mph;
        EXPECT_NEAR(KSSportEnergyOfSegment(c.type, c.grade, speed, c.duration), c.energy,
                    1e-6 * (c.energy + 1))
            << c.type << " " << c.grade << " " << c.speed;
    }
}
