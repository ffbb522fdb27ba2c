package com.quendrel.ods.ivrel;

import org.asam.ods.AoException;
import org.asam.ods.NameValueUnit;

/**
 * A program that NativeFrameTest runs in a virtual machine of its own with a
 * small heap: it reads one attribute of one instance and prints how the
 * call ended, then reads a small one to show that the next call works.
 * Arguments: the service options, the element, the instance id, the large
 * attribute and the small one.
 */
final class SmallHeapRead {
    private SmallHeapRead() {
    }

    public static void main(String[] args) throws AoException {
        AoService service = new AoService(AoService.create(args[0]));
        AoFactory factory = service.newFactory("Store", null);
        AoSession session = factory.newSession(TestStore.AUTH);
        ApplicationStructure structure = session.getApplicationStructure();
        ApplicationElement element = structure.getElementByName(args[1]);
        InstanceElement instance = element.getInstanceById(DataSession.id(Long.parseLong(args[2])));
        try {
            NameValueUnit value = instance.getValue(args[3]);
            System.out.println("value " + value.value.u.discriminator().value());
        } catch (AoException e) {
            System.out.println("raised " + e.errCode.value() + " " + e.minorCode);
        } catch (OutOfMemoryError e) {
            System.out.println("thrown " + e.getClass().getName());
        }
        System.out.println("next " + instance.getValue(args[4]).value.u.longVal());
        instance.delete();
        element.delete();
        structure.delete();
        session.close();
        session.delete();
        factory.delete();
        service.delete();
    }
}
