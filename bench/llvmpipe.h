// Mesa's llvmpipe through OSMesa, for the benches that compare with it in
// the same process: a context over an RGBA buffer with a depth buffer,
// identity matrices (vertices come in clip coordinates) and one RGBA
// texture. Only built where OSMesa is found (QZ_HAVE_OSMESA).
#pragma once

#ifdef QZ_HAVE_OSMESA
#include <GL/osmesa.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct Llvmpipe {
    std::vector<uint32_t> buffer;
    OSMesaContext context = nullptr;
    GLuint texture = 0;

    // threads: llvmpipe's rasterizer threads unless LP_NUM_THREADS is set;
    // it is read when the first context is made.
    Llvmpipe(int w, int h, int threads) : buffer(size_t(w) * size_t(h)) {
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
        context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!context || !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, w, h)) std::abort();
        glViewport(0, 0, w, h);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_CULL_FACE);
        glShadeModel(GL_SMOOTH);
    }
    ~Llvmpipe() {
        if (texture) glDeleteTextures(1, &texture);
        OSMesaDestroyContext(context);
    }
    // A size x size texture of 0xAABBGGRR texels (bytes R, G, B, A), repeating.
    void load_texture(const std::vector<uint32_t>& texels, int size, bool linear) {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_2D);
    }
};

#endif
