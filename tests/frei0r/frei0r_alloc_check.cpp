// quorvandine.so allocates nothing per frame: this host counts every call
// of the C library's allocator (operator new comes through it too) while
// it sets the parameters and calls f0r_update2, frame after frame, at
// several sizes, in both directions, decorated or not, the output apart or
// over an input. Allocation is allowed in f0r_construct only, and an
// undecorated frame apart from its inputs, which reads no scratch, never
// allocates even when calls on other threads hold every scratch set.
//
// The allocator entry points of this executable take the place of the C
// library's for the whole process, the plug-in included.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>

void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void* __libc_memalign(size_t alignment, size_t n);
void __libc_free(void* p);
}

namespace {

thread_local bool t_counting = false;
thread_local long t_calls = 0;

void Count() {
    if (t_counting) ++t_calls;
}

}  // namespace

extern "C" {

void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}

void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}

void free(void* p) {
    if (p != nullptr) Count();
    __libc_free(p);
}

void* aligned_alloc(size_t alignment, size_t n) {
    Count();
    return __libc_memalign(alignment, n);
}

void* memalign(size_t alignment, size_t n) {
    Count();
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, size_t alignment, size_t n) {
    Count();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}

}  // extern "C"

namespace {

template <typename F>
F Symbol(void* handle, const char* name) {
    F fn = reinterpret_cast<F>(dlsym(handle, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "frei0r_alloc_check: no %s\n", name);
        std::exit(2);
    }
    return fn;
}

}  // namespace

int main() {
    void* h = dlopen(QV_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        std::fprintf(stderr, "frei0r_alloc_check: %s\n", dlerror());
        return 2;
    }
    auto init = Symbol<int (*)(void)>(h, "f0r_init");
    auto construct = Symbol<f0r_instance_t (*)(unsigned, unsigned)>(h, "f0r_construct");
    auto destruct = Symbol<void (*)(f0r_instance_t)>(h, "f0r_destruct");
    auto setParam = Symbol<void (*)(f0r_instance_t, f0r_param_t, int)>(h, "f0r_set_param_value");
    auto getParam = Symbol<void (*)(f0r_instance_t, f0r_param_t, int)>(h, "f0r_get_param_value");
    auto update2 = Symbol<void (*)(f0r_instance_t, double, const uint32_t*, const uint32_t*,
                                   const uint32_t*, uint32_t*)>(h, "f0r_update2");
    init();

    struct Size {
        unsigned w, h;
    };
    // 1920x1088 is past the size where frames go out with streaming stores.
    const Size sizes[] = {{1, 1}, {97, 61}, {640, 360}, {1920, 1088}};
    int failures = 0;
    for (const Size& s : sizes) {
        f0r_instance_t inst = construct(s.w, s.h);
        if (inst == nullptr) {
            std::fprintf(stderr, "frei0r_alloc_check: no instance at %ux%u\n", s.w, s.h);
            return 1;
        }
        const size_t pixels = size_t(s.w) * s.h;
        std::vector<uint32_t> a(pixels, 0x11223344u), b(pixels, 0x55667788u), out(pixels);
        const char* directions[] = {"grow", "shrink"};
        const char* styles[] = {"border", "soft", "shadow"};
        t_calls = 0;
        t_counting = true;
        for (int frame = 0; frame < 24; ++frame) {
            double progress = frame / 23.0;
            double border = frame % 3 == 0 ? 0.0 : double(frame % 5);
            f0r_param_color_t color = {0.25f, 0.5f, 1.0f};
            setParam(inst, &progress, 0);
            setParam(inst, &directions[frame % 2], 1);
            setParam(inst, &border, 2);
            setParam(inst, &styles[frame % 3], 3);
            setParam(inst, &color, 4);
            const char* got = nullptr;
            getParam(inst, &got, 1);
            uint32_t* target = frame % 4 == 1 ? a.data() : frame % 4 == 2 ? b.data() : out.data();
            update2(inst, frame / 25.0, a.data(), b.data(), nullptr, target);
        }
        t_counting = false;
        if (t_calls != 0) {
            std::fprintf(stderr, "frei0r_alloc_check: %ux%u: %ld allocator calls while rendering\n",
                         s.w, s.h, t_calls);
            ++failures;
        }
        destruct(inst);
    }
    // One instance called from several threads at once (as MLT's `threads`
    // does) with undecorated frames, each thread's output its own: the calls
    // overlap, and none may allocate a scratch set it would never read.
    {
        const unsigned width = 640, height = 360;
        f0r_instance_t inst = construct(width, height);
        if (inst == nullptr) {
            std::fprintf(stderr, "frei0r_alloc_check: no instance at %ux%u\n", width, height);
            return 1;
        }
        double progress = 0.5;
        double border = 0.0;
        setParam(inst, &progress, 0);
        setParam(inst, &border, 2);
        constexpr int kThreads = 4;
        const size_t pixels = size_t(width) * height;
        const std::vector<uint32_t> a(pixels, 0x11223344u), b(pixels, 0x55667788u);
        std::vector<std::vector<uint32_t>> outs(kThreads, std::vector<uint32_t>(pixels));
        long calls[kThreads] = {};
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                t_calls = 0;
                t_counting = true;
                for (int frame = 0; frame < 48; ++frame) {
                    update2(inst, frame / 25.0, a.data(), b.data(), nullptr, outs[t].data());
                }
                t_counting = false;
                calls[t] = t_calls;
            });
        }
        for (std::thread& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t) {
            if (calls[t] != 0) {
                std::fprintf(stderr,
                             "frei0r_alloc_check: thread %d: %ld allocator calls while rendering "
                             "undecorated frames\n",
                             t, calls[t]);
                ++failures;
            }
        }
        destruct(inst);
    }
    // The counter itself counts: an allocation in the window is seen.
    t_calls = 0;
    t_counting = true;
    void* volatile p = std::malloc(16);
    std::free(p);
    t_counting = false;
    if (t_calls != 2) {
        std::fprintf(stderr, "frei0r_alloc_check: the allocator is not interposed (%ld)\n",
                     t_calls);
        return 1;
    }
    if (failures != 0) return 1;
    std::printf(
        "frei0r_alloc_check: no allocation in %zu sizes x 24 frames, nor in undecorated frames "
        "on 4 threads\n",
        sizeof sizes / sizeof sizes[0]);
    return 0;
}
