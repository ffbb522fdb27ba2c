package com.quendrel.ods.ivrel;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;

/**
 * The base of every proxy: the address of the API object it stands for.  A
 * proxy made by the binding holds one reference of that object, which its
 * delete gives back; after that the address is 0.
 */
public abstract class NativeObject {
    static {
        System.loadLibrary("varnekjava");
    }

    protected long cObjPtr;

    protected NativeObject(long cObjPtr) {
        this.cObjPtr = cObjPtr;
    }

    /** Whether the proxy still stands for an object. */
    public boolean isBound() {
        return cObjPtr != 0;
    }

    /** The constructor (long) of each proxy class, found on first use. */
    private static final ClassValue<MethodHandle> CONSTRUCTORS = new ClassValue<>() {
        @Override
        protected MethodHandle computeValue(Class<?> type) {
            try {
                return MethodHandles.publicLookup()
                        .findConstructor(type, MethodType.methodType(void.class, long.class))
                        .asType(MethodType.methodType(Object.class, long.class));
            } catch (ReflectiveOperationException e) {
                throw new IllegalArgumentException(type.getName(), e);
            }
        }
    };

    /**
     * Called by the binding for a list of objects of one class: stores into
     * the array, from the index given on, a new proxy of the class for each
     * of the first count addresses, made by the class's constructor.  A
     * proxy stored holds the reference the binding took for it.
     */
    static void construct(Object[] array, int from, long[] addresses, int count, Class<?> type) throws Throwable {
        MethodHandle make = CONSTRUCTORS.get(type);
        for (int i = 0; i < count; ++i) {
            array[from + i] = (Object) make.invokeExact(addresses[i]);
        }
    }
}
