import org.asam.ods.AIDName;
import org.asam.ods.AIDNameUnitId;
import org.asam.ods.QueryStructure;
import org.asam.ods.SelOperator;
import org.asam.ods.SelOrder;
import org.asam.ods.SelValue;
import org.asam.ods.T_LONGLONG;

/** The query of the named attributes of every instance of one element, as a Java client builds it. */
public final class QueryOf {
    private QueryOf() {
    }

    public static QueryStructure attributes(int aidHigh, int aidLow, String[] names) {
        T_LONGLONG aid = new T_LONGLONG(aidHigh, aidLow);
        AIDNameUnitId[] items = new AIDNameUnitId[names.length];
        for (int i = 0; i < names.length; ++i) {
            items[i] = new AIDNameUnitId(new AIDName(aid, names[i]), new T_LONGLONG(0, 0));
        }
        return new QueryStructure(items, new SelValue[0], new SelOperator[0], new SelOrder[0], null, null);
    }
}
