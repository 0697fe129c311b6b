// The derivation of a generic instance's interface id, against instances whose ids are published
// (the platform's SDK headers and API documentation), and the id text form.
#include "winrt/winrt_iid.h"

#include <gtest/gtest.h>

using namespace marlix::winrt;

namespace {

Iid iid(const char *text)
{
    auto parsed = iidFromText(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Iid{});
}

} // namespace

TEST(WinRtIid, GenericInstancesGetThePublishedIds)
{
    struct Row {
        const char *instance;
        QByteArray signature;
        const char *published;
    };
    const Iid vector = iid("913337e9-11a1-4345-a3a2-4e7f956e222d");
    const Iid iterable = iid("faa585ea-6214-4217-afda-7f46de5869b3");
    const Row rows[] = {
        {"IAsyncOperation<Boolean>", genericSignature(kAsyncOperationGeneric, {booleanSignature}),
         "cdb5efb3-5788-509d-9be1-71ccb8a3362a"},
        {"IVector<IJsonValue>", genericSignature(vector, {interfaceSignature(iid("a3219ecb-f0b3-4dcd-beee-19d48cd3ed1e"))}),
         "d44662bc-dce3-59a8-9272-4b210f33908b"},
        {"IIterable<Geoposition>",
         genericSignature(iterable, {runtimeClassSignature("Windows.Devices.Geolocation.Geoposition",
                                                           iid("c18d0454-7d41-4ff7-a957-9dffb4ef7f5b"))}),
         "135ed72d-75b1-5881-be41-6ffeaa202044"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(iidText(parameterizedIid(row.signature)), QByteArray(row.published)) << row.instance;
}

TEST(WinRtIid, SignaturesAreWrittenAsTheRuntimeReadsThem)
{
    EXPECT_EQ(genericSignature(kAsyncOperationGeneric, {enumSignature("Windows.A.B")}),
              QByteArray("pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};enum(Windows.A.B;i4))"));
    EXPECT_EQ(genericSignature(kVectorViewGeneric, {runtimeClassSignature("N.C", kAsyncOperationGeneric)}),
              QByteArray("pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(N.C;{9fc2b0bb-e446-44e2-aa61-9cab8f636af2}))"));
    // Two arguments are separated like one.
    EXPECT_EQ(genericSignature(kAsyncOperationGeneric, {stringSignature, inspectableSignature}),
              QByteArray("pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};string;cinterface(IInspectable))"));
}

TEST(WinRtIid, EveryDerivedIdIsAVersion5Uuid)
{
    for (const char *signature : {"", "b1", "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};b1)"}) {
        const Iid derived = parameterizedIid(signature);
        EXPECT_EQ(derived.data3 & 0xf000, 0x5000) << signature;
        EXPECT_EQ(derived.data4[0] & 0xc0, 0x80) << signature;
    }
}

TEST(WinRtIid, TextFormReadsBackAndRefusesAnythingElse)
{
    const Iid parsed = iid("{9FC2B0BB-E446-44E2-AA61-9CAB8F636AF2}");
    EXPECT_EQ(parsed, kAsyncOperationGeneric);
    EXPECT_EQ(iidText(parsed), QByteArray("9fc2b0bb-e446-44e2-aa61-9cab8f636af2"));
    for (const char *bad : {"", "9fc2b0bb-e446-44e2-aa61-9cab8f636af", "9fc2b0bb-e446-44e2-aa61-9cab8f636af22",
                            "9fc2b0bbxe446-44e2-aa61-9cab8f636af2", "9fc2b0bb-e446-44e2-aa61-9cab8f636ag2",
                            "{9fc2b0bb-e446-44e2-aa61-9cab8f636af2", "9fc2b0bb-e446-44e2-aa6-19cab8f636af2"})
        EXPECT_FALSE(iidFromText(bad)) << bad;
}
