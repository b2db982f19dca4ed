// The plain write pass-throughs of the 3K module and both adapters: count 0
// sends nothing, 1 one single write of the first element, more one block.
#include <functional>
#include <memory>

#include "adapters/Adapter73K.h"
#include "adapters/Adapter7K.h"
#include "module3k/K3KModels.h"
#include "sim_link.h"

namespace {

struct Writer {
    const char* name;
    std::function<void(u16, u16, u8*)> coils;
    std::function<void(u16, u16, u16*)> regs;
    std::shared_ptr<void> owner;
};

class WriteRule : public SimLink {
protected:
    WriteRule() : SimLink("127.0.0.43") {}

    template <class T>
    Writer Make(const char* name, T* object) {
        std::shared_ptr<T> held(object);
        return {name, [held](u16 s, u16 n, u8* b) { held->WriteCoils(s, n, b); },
                [held](u16 s, u16 n, u16* w) { held->WriteRegs(s, n, w); }, held};
    }
};

TEST_F(WriteRule, CountDecidesTheRequest) {
    std::vector<Writer> writers;
    writers.push_back(Make("3K", CModule3K::Create(0x3385, Connect())));
    writers.push_back(Make("7K", new CAdapter7K(Connect())));
    writers.push_back(Make("73K", new CAdapter73K(Connect())));
    struct Case {
        u16 count;
        bool coils;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {0, false, {}},
        {1, false, {"01 06 00 09 12 34"}},
        {2, false, {"01 10 00 09 00 02 04 12 34 56 78"}},
        {0, true, {}},
        {1, true, {"01 05 00 09 FF 00"}},
        {2, true, {"01 0F 00 09 00 02 01 01"}},
        {9, true, {"01 0F 00 09 00 09 02 01 01"}},
    };
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            u8 bits[2] = {0x01, 0x01};
            u16 words[2] = {0x1234, 0x5678};
            dev.ClearLog();
            if (c.coils)
                w.coils(10, c.count, bits);
            else
                w.regs(10, c.count, words);
            EXPECT_EQ(Sent(), c.sent) << w.name << " count " << c.count << (c.coils ? " coils" : " regs");
        }
    }
}

}  // namespace
